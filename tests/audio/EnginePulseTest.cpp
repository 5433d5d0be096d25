// The engine through ALSA's pulse device against a private PulseAudio
// server: a known sound played through the engine arrives at the sink's
// monitor, and a recording of the monitor while a file plays into the sink
// gives that file's sound. Compared by level and length.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AlsaAudio.h"
#include "platform/pulse/PulseDeviceDiscovery.h"
#include "tests/audio/EngineFixture.h"
#include "tests/platform/audio/WaveMessages.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundMeasure.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

using namespace std::chrono_literals;

// A second is 44100 frames of 4 bytes, 176400 bytes.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
const WAVEFORMATEX kFormat = MakePcmFormat(kRate, 16, kChannels);
// This name creates the null sink and selects it for playback, and with "Monitor of " in front it
// selects the sink's monitor for recording.
constexpr const char* kSinkDescription = "Vocaryx Engine Sink";
// 1.5 s of tone is 66150 frames, 264600 bytes at this format.
constexpr double kToneSeconds = 1.5;
// A sine of peak 0.5 has an RMS of peak over the square root of 2, about 0.354.
constexpr double kToneRms = 0.5 / 1.41421356;

// Uses the real ALSA wave backend, with pulse device discovery, in place of the fake, against a
// server started for the test.
class EnginePulseTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so m_dir exists before m_server asks it for the
    // socket path, and m_engine, declared last, is built after everything it is given.
    EnginePulseTest()
        : m_server(m_dir.File("pulse")),
          m_discovery(nullptr),
          m_backend(&m_discovery),
          m_installed(&m_backend),
          m_engine(m_state, m_host, m_store) {
        m_host.params.bCurrentMixer = 1;
        m_store.wf = kFormat;
    }
    // Stop is followed by pumping for up to 5 s, because the real device hands its buffers back
    // asynchronously. Both preferred devices, input and output, are then cleared so the next test
    // starts with no preference.
    ~EnginePulseTest() override {
        m_engine.Stop();
        m_window.PumpUntil([this] { return m_engine.IsIdle() != FALSE; }, 5s);
        platform::SetPreferredWaveDevice(false, "");
        platform::SetPreferredWaveDevice(true, "");
    }

    void SetUp() override {
        // Without a server there is nothing to play into, so the test is skipped with the server's
        // reason.
        if (!m_server.Running()) GTEST_SKIP() << m_server.Reason();
        ASSERT_EQ(m_server.LoadNullSink("vxengine", kSinkDescription), 0);
    }

    // Longer than the default: the server, the real devices and two 15 s waits all fall under it.
    Watchdog m_watchdog{std::chrono::seconds(60)};
    TempDir m_dir;
    CPulseServer m_server;
    platform::CPulseDeviceDiscovery m_discovery;
    platform::CAlsaWaveBackend m_backend;
    platform::CScopedWaveBackend m_installed;
    ScopedFakeMessageBoxes m_boxes;
    CWaveMessageWindow m_window;  // pumps the thread's messages
    TransportState m_state;
    CFakeEngineHost m_host;
    CFakeStore m_store;
    CMemorySound m_sound;
    CAudioEngine m_engine;
};

TEST_F(EnginePulseTest, Play_AKnownSoundArrivesAtTheSinksMonitor) {
    platform::SetPreferredWaveDevice(false, kSinkDescription);
    // MakeTone gives interleaved 16-bit samples; their bytes become the sound the engine reads.
    const std::vector<std::int16_t> tone = MakeTone(kToneSeconds, 440, 0.5, kRate, kChannels);
    m_sound.data.assign(reinterpret_cast<const BYTE*>(tone.data()),
                        reinterpret_cast<const BYTE*>(tone.data() + tone.size()));
    m_state.m_pSound = &m_sound;
    m_state.m_wf = kFormat;
    m_state.m_dSamplesPerSec = kRate;
    m_state.m_dBytesPerSec = kFormat.nAvgBytesPerSec;
    m_state.m_nBlockAlign = kFormat.nBlockAlign;
    // The play end is the whole sound, so playback runs to its last byte.
    m_state.m_llDataLength = m_state.m_llPlayEnd = static_cast<LONGLONG>(m_sound.data.size());

    const std::string recorded = m_dir.File("monitor.raw");
    const pid_t recorder = m_server.RecordMonitor("vxengine", recorded);
    ASSERT_GT(recorder, 0);
    // The recorder must be capturing before Play, or the start of the tone would be missing from
    // the measured length.
    ASSERT_TRUE(m_server.WaitUntilRecording(recorded));

    m_engine.Play();
    // On failure, the message is the first box's text, which holds the engine's own report.
    ASSERT_TRUE(m_state.m_bPlaying) << (m_boxes.Host().Boxes().empty() ? "" : m_boxes.Host().Boxes()[0].text);
    // Playback is over only when m_bPlaying is false and the engine is idle, meaning every buffer
    // is back and the device is closed.
    ASSERT_TRUE(m_window.PumpUntil([&] { return !m_state.m_bPlaying && m_engine.IsIdle(); }, 15s));
    EXPECT_EQ(m_host.nEndJob, 1);
    EXPECT_NEAR(m_state.m_dPosition, kToneSeconds, 1e-6);

    // Gives the monitor time to pass the tail of the tone to the recorder before SIGINT stops it.
    std::this_thread::sleep_for(400ms);
    m_server.Stop(recorder, SIGINT);
    const SoundMeasure measure = MeasureSound(SamplesOf(ReadFileBytes(recorded)), kRate, kChannels);
    // The length may be off by 0.1 s and the level by 5%.
    EXPECT_NEAR(measure.dSeconds, kToneSeconds, 0.1);
    EXPECT_NEAR(measure.dRms, kToneRms, kToneRms * 0.05);
}

TEST_F(EnginePulseTest, RecordTheMonitorWhileAFilePlays_GivesThatSound) {
    // "Monitor of " plus the sink's description is the monitor source's own description, and this
    // time true selects the input side.
    platform::SetPreferredWaveDevice(true, std::string("Monitor of ") + kSinkDescription);
    const std::string file = m_dir.File("tone.raw");
    const std::vector<std::int16_t> tone = MakeTone(kToneSeconds, 1000, 0.5, kRate, kChannels);
    WriteFileBytes(file, BytesOf(tone));

    m_engine.Record();
    ASSERT_TRUE(m_state.m_bRecording) << (m_boxes.Host().Boxes().empty() ? "" : m_boxes.Host().Boxes()[0].text);
    // A predicate that never holds just pumps messages for 300 ms, letting the recording run
    // before the player starts.
    m_window.PumpUntil([] { return false; }, 300ms);
    const pid_t player = m_server.PlayRaw("vxengine", file);
    ASSERT_GT(player, 0);
    bool bPlayed = false;
    ASSERT_TRUE(m_window.PumpUntil(
        [&] {
            // Once Poll has reported an exit, the flag keeps the answer so the process is not
            // polled again.
            if (!bPlayed) bPlayed = m_server.Poll(player) >= 0;
            return bPlayed;
        },
        15s));
    // Another 500 ms of pumping, so the tail of the file is captured before Stop.
    m_window.PumpUntil([] { return false; }, 500ms);
    m_engine.Stop();
    ASSERT_TRUE(m_window.PumpUntil([&] { return m_engine.IsIdle() != FALSE; }, 5s));

    std::vector<std::int16_t> recorded;
    DWORD nExpectedBlock = 1;
    for (const StoredEvent& e : m_store.events) {
        // Events with block number 0 carry no sound; the start event is one of them.
        if (e.cbh.B == 0) continue;
        // Blocks with sound must be numbered 1, 2, 3 and so on with no gap, or a block was lost or
        // stored twice.
        EXPECT_EQ(e.cbh.B, nExpectedBlock++);
        const std::vector<std::int16_t> samples = SamplesOf(e.data.data(), e.data.size());
        recorded.insert(recorded.end(), samples.begin(), samples.end());
    }
    const SoundMeasure measure = MeasureSound(recorded, kRate, kChannels);
    EXPECT_NEAR(measure.dSeconds, kToneSeconds, 0.1);
    EXPECT_NEAR(measure.dRms, kToneRms, kToneRms * 0.05);
    // The two-step stop must end with the store's "finish" after every block.
    EXPECT_EQ(m_store.calls.back(), "finish");
}

}  // namespace
}  // namespace vxtest
