// The driver on a private PipeWire session: "Playback through Vocaryx" is
// the driver's own node, which drives its players, so what they play
// arrives sample for sample in real time, at four times and at maximum
// speed, through pipewire-pulse (paplay) and natively (pw-play). "Record
// through Vocaryx" is the driver's own node too: it carries the default
// input sample for sample to the driver's recordings and to programs that
// record from it. Skipped, with the reason, where PipeWire is not
// installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "contract/CBH.h"
#include "contract/DriverMessages.h"
#include "contract/SharedRecord.h"
#include "platform/process/Process.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/driver/ExactCapture.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

// The server's name of a driver's device ("sinks" or "sources"), or "".
std::string DriverDevice(const std::string& kind, const std::string& prefix) {
    std::string devices;
    if (CPipeWireSession::Run({"pactl", "list", "short", kind}, &devices) != 0) return {};
    std::istringstream lines(devices);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (name.rfind(prefix, 0) == 0) return name;
    }
    return {};
}

bool WaitFor(const std::function<bool()>& done, int nMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

// A null sink's monitor is listed, and can be made the default, a moment
// after the sink is loaded.
::testing::AssertionResult SetDefaultSource(const std::string& name) {
    std::string errors;
    const bool bSet = WaitFor(
        [&] {
            int nExit = -1;
            std::string errorText;
            return platform::RunProcess({"pactl", "set-default-source", name}, 10000, nExit, nullptr, &errors,
                                        errorText) &&
                   nExit == 0;
        },
        10000);
    if (bSet) return ::testing::AssertionSuccess();
    std::string sources;
    CPipeWireSession::Run({"pactl", "list", "short", "sources"}, &sources);
    return ::testing::AssertionFailure() << "pactl set-default-source " << name << ": " << errors
                                         << "; the sources: " << sources;
}

std::string DriverSink() { return DriverDevice("sinks", "vocaryx_playback."); }
std::string DriverSource() { return DriverDevice("sources", "vocaryx_record."); }

class DriverPipeWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_session = std::make_unique<CPipeWireSession>(m_dir.File("pw"));
        if (!m_session->Running()) GTEST_SKIP() << m_session->Reason();
    }
    void TearDown() override {
        m_consumer.reset();
        if (m_driver) {
            m_driver->Signal(SIGTERM);
            EXPECT_EQ(m_driver->Wait(15000), 0) << m_driver->Errors();
            EXPECT_EQ(DriverSink(), "") << "the node outlived the driver";
            EXPECT_EQ(DriverSource(), "") << "the record node outlived the driver";
            m_driver.reset();
        }
        m_session.reset();
    }
    void StartDriver(const std::string& capture = "none") {
        m_driver = std::make_unique<DriverProcess>(std::vector<std::string>{"--source", "pulse", "--capture", capture},
                                                   m_dir.File("driver.err"));
        m_consumer = std::make_unique<CDriverConsumer>();
        ASSERT_TRUE(m_consumer->ConnectDriver(20000)) << m_driver->Errors();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((m_sink = DriverSink()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(m_sink, "") << m_driver->Errors();
    }

    Watchdog m_watchdog{std::chrono::seconds(120)};
    TempDir m_dir;
    std::unique_ptr<CPipeWireSession> m_session;
    std::unique_ptr<DriverProcess> m_driver;
    std::unique_ptr<CDriverConsumer> m_consumer;
    std::string m_sink;
};

TEST_F(DriverPipeWireTest, RecordingHoldsExactlyWhatAPlayerPlayed) {
    StartDriver();
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    // Whole quanta: pw-play leaves out a last part-quantum on every sink.
    const std::string sound = NoiseSound(wf, 86 * 1024);
    const std::string path = m_dir.File("noise.wav");
    WriteFileBytes(path, WaveFileBytes(wf, sound));
    const std::vector<std::string> paplay{"paplay", "-d", m_sink, path};
    const std::vector<std::string> pwplay{"pw-play", "--target", m_sink, path};
    std::vector<CaptureCase> cases = AtEveryPace("paplay", paplay);
    for (CaptureCase& c : AtEveryPace("pw-play", pwplay)) cases.push_back(std::move(c));
    ExpectExactCapture(*m_consumer, sound, cases, [&] { return m_driver->Errors(); });
}

// The session restarts: the driver says within a second that its server
// went, makes its node again in the new session and records through it.
TEST_F(DriverPipeWireTest, NodeIsMadeAgainWhenTheServerComesBack) {
    StartDriver();
    ASSERT_TRUE(m_session->Restart()) << m_session->Reason();
    EXPECT_TRUE(WaitFor([&] { return m_driver->Errors().find("answers again") != std::string::npos; }, 10000))
        << m_driver->Errors();
    EXPECT_NE(m_driver->Errors().find("the sound server has gone"), std::string::npos) << m_driver->Errors();
    ASSERT_TRUE(WaitFor([&] { return !(m_sink = DriverSink()).empty(); }, 10000)) << m_driver->Errors();
    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string sound = NoiseSound(wf, 22 * 1024);
    const std::string path = m_dir.File("noise.wav");
    WriteFileBytes(path, WaveFileBytes(wf, sound));
    ExpectExactCapture(*m_consumer, sound, {{"paplay, maximum speed", {"paplay", "-d", m_sink, path}, AcceleratedMode(0)}},
                       [&] { return m_driver->Errors(); });
}

TEST_F(DriverPipeWireTest, StatusNamesTheBackend) {
    StartDriver();
    std::string output;
    EXPECT_EQ(RunDriverCommand({"status"}, &output), 0) << output;
    EXPECT_NE(output.find("PipeWire node \"" + m_sink + "\""), std::string::npos) << output;
}

// The default input is the monitor of a sink that a player plays noise
// into. The driver's recording of the captured sound and two programs
// recording from "Record through Vocaryx" (through pipewire-pulse and
// natively) all hold the noise sample for sample; silence around it is the
// time line.
TEST_F(DriverPipeWireTest, RecordThroughVocaryxCarriesTheDefaultInputExactly) {
    ASSERT_EQ(CPipeWireSession::Run({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_card"}), 0);
    ASSERT_TRUE(SetDefaultSource("vxtest_card.monitor"));
    // Cycles of 46 ms, and the player and the outside recorders with
    // buffers of 400 ms: on a loaded machine without real-time threads a
    // client can miss a short cycle, and the server then drops its quantum
    // (seen with pw-record under the sanitizers, and at load 7 in all three
    // recordings at once, so on the player's side).
    ASSERT_EQ(CPipeWireSession::Run({"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "2048"}), 0);
    StartDriver("pulse");
    std::string source;
    ASSERT_TRUE(WaitFor([&] { return !(source = DriverSource()).empty(); }, 10000)) << m_driver->Errors();
    std::string sources;
    ASSERT_EQ(CPipeWireSession::Run({"pactl", "list", "sources"}, &sources), 0);
    EXPECT_NE(sources.find(std::string("Description: ") + kDriverInputDeviceName), std::string::npos) << sources;
    std::string output;
    EXPECT_EQ(RunDriverCommand({"status"}, &output), 0) << output;
    EXPECT_NE(output.find("Captured sound: the driver's own PipeWire node \"" + source +
                          "\" carrying \"vxtest_card.monitor\""),
              std::string::npos)
        << output;

    const WAVEFORMATEX wf = Pcm16(44100, 2);
    const std::string sound = NoiseSound(wf, 3 * 44100);
    const std::string path = m_dir.File("noise.wav");
    WriteFileBytes(path, WaveFileBytes(wf, sound));
    const std::string parecPath = m_dir.File("parec.raw");
    const std::string pwRecordPath = m_dir.File("pw-record.wav");
    m_consumer->SetKeepSilence(true);
    m_consumer->Request(0, 1, kModeRealTime);
    platform::CChildProcess parec, pwRecord, player;
    std::string errorText;
    ASSERT_TRUE(parec.Start({"sh", "-c",
                             "exec parec --raw --format=s16le --rate=44100 "
                             "--channels=2 --latency-msec=400 -d \"$0\" > \"$1\"",
                             source, parecPath},
                            false, errorText))
        << errorText;
    ASSERT_TRUE(pwRecord.Start(
        {"pw-record", "--target", source, "--latency", "400ms", "--rate", "44100", "--channels", "2", "--format", "s16",
         pwRecordPath},
        false,
        errorText))
        << errorText;
    // The recorders are linked and the driver delivers before the sound starts.
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_INPUT) >= 1.0; }, 10000))
        << m_driver->Errors();
    int nExit = -1;
    ASSERT_TRUE(platform::RunProcess({"paplay", "--latency-msec=400", "-d", "vxtest_card", path}, 30000, nExit, nullptr,
                                     nullptr, errorText))
        << errorText;
    ASSERT_EQ(nExit, 0);
    // The last quanta on their way through the graph.
    m_consumer->PumpUntil([] { return false; }, 1000);
    ASSERT_TRUE(m_consumer->EndRequest(5000)) << "the stream did not close; " << m_driver->Errors();
    parec.Stop();
    pwRecord.Stop();

    std::string recorded = ReadFileBytes(pwRecordPath);
    const std::size_t nData = recorded.find("data");
    ASSERT_NE(nData, std::string::npos) << "pw-record wrote no WAVE file";
    const std::vector<std::pair<std::string, std::string>> recordings{{"the driver", m_consumer->SoundOf(CBH_INPUT)},
                                                                      {"parec", ReadFileBytes(parecPath)},
                                                                      {"pw-record", recorded.substr(nData + 8)}};
    for (const auto& [name, got] : recordings) {
        SCOPED_TRACE(name);
        ExpectSameSound(WithoutSilentFrames(got), sound);
    }
}

// The input goes (a card unplugged): the loopback ends with it, and the
// driver makes its node again on the new default input and runs on.
TEST_F(DriverPipeWireTest, RecordThroughVocaryxMovesToTheNewInputWhenItsInputGoes) {
    std::string module;
    ASSERT_EQ(CPipeWireSession::Run({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_old"}, &module), 0);
    ASSERT_EQ(CPipeWireSession::Run({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_new"}), 0);
    ASSERT_TRUE(SetDefaultSource("vxtest_old.monitor"));
    StartDriver("pulse");
    const auto carrying = [](const std::string& input) {
        std::string output;
        RunDriverCommand({"status"}, &output);
        return output.find("\" carrying \"" + input + "\"") != std::string::npos;
    };
    ASSERT_TRUE(WaitFor([&] { return carrying("vxtest_old.monitor"); }, 10000)) << m_driver->Errors();
    ASSERT_TRUE(SetDefaultSource("vxtest_new.monitor"));
    ASSERT_EQ(CPipeWireSession::Run({"pactl", "unload-module", module.substr(0, module.find('\n'))}), 0);
    EXPECT_TRUE(WaitFor([&] { return m_driver->Errors().find("answers again") != std::string::npos; }, 10000))
        << m_driver->Errors();
    EXPECT_TRUE(WaitFor([&] { return carrying("vxtest_new.monitor"); }, 10000)) << m_driver->Errors();
}

// The server stands still (SIGSTOP) during a recording of the captured
// sound: the connection stays, but the capture stream no longer cycles. The
// driver ends the stream within moments with a closing that says its source
// stalled (not that the server went away), and opens no other for the same
// request; the sound before is kept.
TEST_F(DriverPipeWireTest, CaptureStreamThatStopsCyclingEndsStalled) {
    ASSERT_EQ(CPipeWireSession::Run({"pactl", "load-module", "module-null-sink", "sink_name=vxtest_card"}), 0);
    ASSERT_TRUE(SetDefaultSource("vxtest_card.monitor"));
    StartDriver("pulse");
    ASSERT_TRUE(WaitFor([] { return !DriverSource().empty(); }, 10000)) << m_driver->Errors();
    const pid_t server = m_session->ServerPid();
    ASSERT_GT(server, 0);
    // The stream is judged by the block time once its input has given sound.
    m_consumer->SetKeepSilence(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    m_consumer->Request(0, 1, kModeRealTime);
    ASSERT_TRUE(m_consumer->PumpUntil([&] { return m_consumer->SecondsOf(CBH_INPUT) >= 0.5; }, 10000))
        << m_driver->Errors();
    ::kill(server, SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const bool bClosed = m_consumer->PumpUntil([&] { return !m_consumer->EventsOf(CBH_STREAM_CLOSE).empty(); }, 5000);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    m_consumer->PumpUntil([] { return false; }, 500);
    ::kill(server, SIGCONT);
    m_consumer->StopRequest();
    ASSERT_TRUE(bClosed) << m_driver->Errors();
    EXPECT_LT(dSeconds, 1.0);
    const std::vector<DWORD> openings = m_consumer->EventsOf(CBH_STREAM_OPEN);
    for (const DWORD e : openings) EXPECT_NE(e & CBH_STEADY, 0u);
    for (const DWORD e : m_consumer->EventsOf(CBH_STREAM_CLOSE)) {
        EXPECT_NE(e & CBH_STALLED, 0u);
        EXPECT_EQ(e & CBH_SERVER_GONE, 0u);
    }
    EXPECT_EQ(openings.size(), 1u);
    EXPECT_GE(m_consumer->SecondsOf(CBH_INPUT), 0.5);
    EXPECT_NE(m_driver->Errors().find("gave nothing"), std::string::npos) << m_driver->Errors();
}

}  // namespace
}  // namespace vxtest
