// The wave devices on ALSA against a private PulseAudio server: what the
// program plays arrives at a null sink, and what plays into a sink is what
// the program records from its monitor. Sound is compared by level and
// length.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/WaveAudio.h"
#include "platform/audio/testing/FakeWaveBackend.h"
#include "platform/pulse/PulseDeviceDiscovery.h"
#include "tests/platform/Watchdog.h"
#include "tests/platform/audio/WaveMessages.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundMeasure.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Sound is written and read as 16-bit stereo at 44100 Hz in every test, and both the play and the
// record devices are opened with this one format.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
const WAVEFORMATEX kFormat = MakePcmFormat(kRate, 16, kChannels);
constexpr const char* kSinkDescription = "Vocaryx Test Sink";
constexpr double kToneSeconds = 1.0;
// The level of a sine of peak 0.5 of full scale is its peak over √2, about 0.354, and it is the
// same for the 440 Hz and the 1000 Hz tones.
constexpr double kToneRms = 0.5 / 1.41421356;

class WavePulseTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_dir exists before the server takes a file from
    // it, and the backend gets the discovery's address before m_installed takes the backend's;
    // destruction runs in reverse, with m_window going first.
    WavePulseTest()
        : m_server(m_dir.File("pulse")), m_discovery(nullptr), m_backend(&m_discovery), m_installed(&m_backend) {}

    void SetUp() override {
        // Without a running server every test is skipped with the server's reason rather than
        // failed.
        if (!m_server.Running()) GTEST_SKIP() << m_server.Reason();
        // Each test gets a fresh null sink named vxsink, and the devices are then found by its
        // description, not by that name.
        ASSERT_EQ(m_server.LoadNullSink("vxsink", kSinkDescription), 0);
    }

    // The index of the device of that name, or -1.
    static int FindDevice(bool bInput, const std::string& strName) {
        // The caps struct for the other direction stays zeroed and is never read. An index whose
        // caps query fails is skipped, and the first name that matches wins.
        const UINT nCount = bInput ? waveInGetNumDevs() : waveOutGetNumDevs();
        for (UINT i = 0; i < nCount; ++i) {
            WAVEOUTCAPS outCaps{};
            WAVEINCAPS inCaps{};
            const MMRESULT nResult =
                bInput ? waveInGetDevCaps(i, &inCaps, sizeof(inCaps)) : waveOutGetDevCaps(i, &outCaps, sizeof(outCaps));
            if (nResult == MMSYSERR_NOERROR && strName == (bInput ? inCaps.szPname : outCaps.szPname)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    vxtest::Watchdog m_watchdog{std::chrono::seconds(60)};
    vxtest::TempDir m_dir;
    vxtest::CPulseServer m_server;
    platform::CPulseDeviceDiscovery m_discovery;
    platform::CAlsaWaveBackend m_backend;
    platform::CScopedWaveBackend m_installed;
    vxtest::CWaveMessageWindow m_window;
};

// The sink shows up as an output device, and its monitor as an input named "Monitor of " and the
// description. There are as many output devices as sinks listed by the discovery.
TEST_F(WavePulseTest, DeviceList_ShowsTheServersSinksAndSourcesByDescription) {
    EXPECT_GE(FindDevice(false, kSinkDescription), 0);
    EXPECT_GE(FindDevice(true, std::string("Monitor of ") + kSinkDescription), 0);
    std::vector<platform::PulseDevice> sinks;
    ASSERT_TRUE(platform::ListPulseDevices(false, &sinks));
    EXPECT_EQ(waveOutGetNumDevs(), sinks.size());
}

TEST_F(WavePulseTest, Play_AKnownToneArrivesAtTheSinksMonitor) {
    const int nDevice = FindDevice(false, kSinkDescription);
    ASSERT_GE(nDevice, 0);
    const std::string recorded = m_dir.File("monitor.raw");
    // The monitor recording is started, and awaited, before anything plays, so that the start of
    // the tone is not cut off.
    const pid_t recorder = m_server.RecordMonitor("vxsink", recorded);
    ASSERT_GT(recorder, 0);
    ASSERT_TRUE(m_server.WaitUntilRecording(recorded));

    std::vector<std::int16_t> tone = vxtest::MakeTone(kToneSeconds, 440, 0.5, kRate, kChannels);
    HWAVEOUT hwo = 0;
    ASSERT_EQ(waveOutOpen(&hwo, static_cast<UINT>(nDevice), &kFormat, m_window.Handle(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // Ten buffers of 0.1 s, as the engine queues them.
    const std::size_t nPerBuffer = tone.size() / 10;
    // With 88200 samples in the one-second stereo tone, each of the ten headers covers 8820
    // samples.
    std::vector<WAVEHDR> headers(10);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = reinterpret_cast<char*>(tone.data() + i * nPerBuffer);
        // The length is in bytes, at two bytes per 16-bit sample, so 8820 samples make 17640
        // bytes.
        headers[i].dwBufferLength = static_cast<DWORD>(nPerBuffer * 2);
        ASSERT_EQ(waveOutPrepareHeader(hwo, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(hwo, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    std::size_t nDone = 0;
    // The handler is installed after the writes yet before any pumping. The window procedure runs
    // only when this thread dispatches, so no MM_WOM_DONE is missed.
    m_window.OnMessage([&](const vxtest::WaveMessage& m) { nDone += m.uMsg == MM_WOM_DONE; });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_window.PumpUntil([&] { return nDone == headers.size(); }, 10s));
    const double dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The buffers come back as they are played, not as they are handed on.
    EXPECT_GT(dElapsed, kToneSeconds - 0.15);
    // Every header came back done before this point, so each can be unprepared before the device
    // is closed.
    for (WAVEHDR& h : headers) EXPECT_EQ(waveOutUnprepareHeader(hwo, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);

    // Waiting before stopping the recorder lets the end of the tone reach the monitor file. SIGINT
    // stops the recorder.
    std::this_thread::sleep_for(400ms);
    m_server.Stop(recorder, SIGINT);
    const vxtest::SoundMeasure measure = vxtest::MeasureSound(vxtest::SamplesOf(vxtest::ReadFileBytes(recorded)), kRate, kChannels);
    // The length may be off by 0.1 s and the level by 5 percent.
    EXPECT_NEAR(measure.dSeconds, kToneSeconds, 0.1);
    EXPECT_NEAR(measure.dRms, kToneRms, kToneRms * 0.05);
}

TEST_F(WavePulseTest, Record_TheMonitorWhileAFilePlaysGivesThatSound) {
    const int nDevice = FindDevice(true, std::string("Monitor of ") + kSinkDescription);
    ASSERT_GE(nDevice, 0);
    const std::string file = m_dir.File("tone.raw");
    const std::vector<std::int16_t> tone = vxtest::MakeTone(kToneSeconds, 1000, 0.5, kRate, kChannels);
    vxtest::WriteFileBytes(file, vxtest::BytesOf(tone));

    HWAVEIN hwi = 0;
    ASSERT_EQ(waveInOpen(&hwi, static_cast<UINT>(nDevice), &kFormat, m_window.Handle(), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    // At 16-bit stereo and 44100 Hz this is 176400 / 10 = 17640 bytes, a tenth of a second per
    // buffer.
    const DWORD dwBuffer = kFormat.nAvgBytesPerSec / 10;
    std::vector<std::vector<BYTE>> memory(10, std::vector<BYTE>(dwBuffer));
    std::vector<WAVEHDR> headers(10);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = reinterpret_cast<char*>(memory[i].data());
        headers[i].dwBufferLength = dwBuffer;
        ASSERT_EQ(waveInPrepareHeader(hwi, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(hwi, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    std::vector<std::int16_t> recorded;
    // While this is true, every filled buffer is appended and then handed back at once, so ten
    // buffers keep the recording going for as long as it lasts.
    bool bRequeue = true;
    m_window.OnMessage([&](const vxtest::WaveMessage& m) {
        if (m.uMsg != MM_WIM_DATA) return;
        const std::vector<std::int16_t> samples = vxtest::SamplesOf(m.pwh->lpData, m.pwh->dwBytesRecorded);
        recorded.insert(recorded.end(), samples.begin(), samples.end());
        if (bRequeue) {
            EXPECT_EQ(waveInAddBuffer(hwi, m.pwh, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    });
    ASSERT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    // The predicate is never true, so this simply pumps for 300 ms and records silence before the
    // player starts; its false result is ignored.
    m_window.PumpUntil([] { return false; }, 300ms);

    const pid_t player = m_server.PlayRaw("vxsink", file);
    ASSERT_GT(player, 0);
    bool bPlayed = false;
    ASSERT_TRUE(m_window.PumpUntil(
        [&] {
            // A result of zero or more from Poll is taken as the player being done. bPlayed
            // latches, so Poll is not called again after that.
            if (!bPlayed) bPlayed = m_server.Poll(player) >= 0;
            return bPlayed;
        },
        15s));
    // Another half second lets the buffers that hold the end of the tone come back.
    m_window.PumpUntil([] { return false; }, 500ms);
    // Requeuing stops before the reset, so the buffers that the reset returns are read but not
    // queued again.
    bRequeue = false;
    ASSERT_EQ(waveInReset(hwi), MMSYSERR_NOERROR);
    // The buffers returned by the reset are dispatched here, so their samples still reach
    // recorded; the collected messages are then dropped.
    m_window.Take();
    for (WAVEHDR& h : headers) EXPECT_EQ(waveInUnprepareHeader(hwi, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);

    const vxtest::SoundMeasure measure = vxtest::MeasureSound(recorded, kRate, kChannels);
    EXPECT_NEAR(measure.dSeconds, kToneSeconds, 0.1);
    EXPECT_NEAR(measure.dRms, kToneRms, kToneRms * 0.05);
}

}  // namespace
