// Playback through ALSA ends when its sound has been played, at the pace of
// the sound: under PipeWire's pulse server the plugin's delay never falls
// to 0 once the last frame is written, and ALSA's null device takes
// everything at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/WaveAudio.h"
#include "platform/audio/testing/FakeWaveBackend.h"
#include "tests/platform/Watchdog.h"
#include "tests/platform/audio/WaveMessages.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/SoundMeasure.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr int kChannels = 2;

// One device that opens the ALSA PCM named.
class COneDevice final : public platform::IWaveDeviceDiscovery {
public:
    explicit COneDevice(std::string strPcm) : m_strPcm(std::move(strPcm)) {}
    std::vector<platform::WaveDeviceInfo> ListDevices(bool bInput) override {
        std::vector<platform::WaveDeviceInfo> devices;
        if (!bInput) platform::AddDevice(devices, "Test device", m_strPcm);
        return devices;
    }

private:
    std::string m_strPcm;
};

// Plays a tone of dSeconds in buffers of 0.1 s, as the engine queues them,
// and returns the seconds until the last buffer came back (or the limit).
double PlayTone(double dSeconds, int nRate, std::chrono::milliseconds limit) {
    vxtest::CWaveMessageWindow window;
    std::vector<std::int16_t> tone = vxtest::MakeTone(dSeconds, 440, 0.5, nRate, kChannels);
    const WAVEFORMATEX format = MakePcmFormat(static_cast<DWORD>(nRate), 16, kChannels);
    HWAVEOUT hwo = 0;
    EXPECT_EQ(waveOutOpen(&hwo, 0, &format, window.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    if (!hwo) return -1;
    const std::size_t nPerBuffer = static_cast<std::size_t>(std::max(nRate / 10, 1)) * kChannels;
    std::vector<WAVEHDR> headers((tone.size() + nPerBuffer - 1) / nPerBuffer);
    std::size_t nDone = 0;
    window.OnMessage([&](const vxtest::WaveMessage& m) { nDone += m.uMsg == MM_WOM_DONE; });
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = reinterpret_cast<char*>(tone.data() + i * nPerBuffer);
        headers[i].dwBufferLength = static_cast<DWORD>(std::min(nPerBuffer, tone.size() - i * nPerBuffer) * 2);
        EXPECT_EQ(waveOutPrepareHeader(hwo, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutWrite(hwo, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    const bool bEnded = window.PumpUntil([&] { return nDone == headers.size(); }, limit);
    const double dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!bEnded) {
        EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    }
    window.Take();
    for (WAVEHDR& h : headers) EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    return dElapsed;
}

// Plays dSeconds of tone through the ALSA PCM named and expects the last
// buffer back after about the sound's length, and closed soon after.
void ExpectPlaysItsLength(const std::string& strPcm, double dSeconds, int nRate = 44100) {
    COneDevice device(strPcm);
    platform::CAlsaWaveBackend backend(&device);
    platform::CScopedWaveBackend installed(&backend);
    const auto start = std::chrono::steady_clock::now();
    const double dElapsed = PlayTone(dSeconds, nRate, 8s);
    EXPECT_GT(dElapsed, dSeconds - 0.2);
    EXPECT_LT(dElapsed, dSeconds + 2.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::duration<double>(dSeconds + 3.0));
}

// A header's absurd rate (a 2-s file of 16 frames at 8 Hz) is refused at the
// open; a low but real one plays its length.
void ExpectLowRates(const std::string& strPcm) {
    COneDevice device(strPcm);
    platform::CAlsaWaveBackend backend(&device);
    platform::CScopedWaveBackend installed(&backend);
    const WAVEFORMATEX format = MakePcmFormat(8, 16, kChannels);
    HWAVEOUT hwo = 0;
    EXPECT_EQ(waveOutOpen(&hwo, 0, &format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    ExpectPlaysItsLength(strPcm, 1.0, 1000);
}

TEST(WaveEndTest, PlaybackUnderPipeWireEndsAfterItsSound) {
    vxtest::Watchdog watchdog(60s);
    vxtest::TempDir dir;
    vxtest::CPipeWireSession session(dir.File("pw"));
    if (!session.Running()) GTEST_SKIP() << session.Reason();
    ASSERT_EQ(vxtest::CPipeWireSession::Run({"pactl", "load-module", "module-null-sink", "sink_name=vxsink"}), 0);
    // A last buffer shorter than the others, as a file's end gives.
    ExpectPlaysItsLength("pulse:DEVICE=vxsink", 1.03);
    ExpectLowRates("pulse:DEVICE=vxsink");
}

TEST(WaveEndTest, PlaybackIntoTheNullDeviceTakesTheSoundsLength) {
    vxtest::Watchdog watchdog(60s);
    ExpectPlaysItsLength("null", 2.0);
    ExpectLowRates("null");
}

}  // namespace
