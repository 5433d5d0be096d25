// The driver on a private PipeWire session: "Playback through Vocaryx" is
// the driver's own node, which drives its players, so what they play
// arrives sample for sample in real time, at four times and at maximum
// speed, through pipewire-pulse (paplay) and natively (pw-play). Skipped,
// with the reason, where PipeWire is not installed.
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

#include "contract/SharedRecord.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/driver/ExactCapture.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

// The server's name of the driver's sink, or "".
std::string DriverSink() {
    std::string sinks;
    if (CPipeWireSession::Run({"pactl", "list", "short", "sinks"}, &sinks) != 0) return {};
    std::istringstream lines(sinks);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (name.rfind("vocaryx_playback.", 0) == 0) return name;
    }
    return {};
}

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
            m_driver.reset();
        }
        m_session.reset();
    }
    void StartDriver() {
        m_driver = std::make_unique<DriverProcess>(std::vector<std::string>{"--source", "pulse", "--capture", "none"},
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
    const auto waitFor = [&](const std::function<bool()>& done, int nMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    };
    EXPECT_TRUE(waitFor([&] { return m_driver->Errors().find("answers again") != std::string::npos; }, 10000))
        << m_driver->Errors();
    EXPECT_NE(m_driver->Errors().find("the sound server has gone"), std::string::npos) << m_driver->Errors();
    ASSERT_TRUE(waitFor([&] { return !(m_sink = DriverSink()).empty(); }, 10000)) << m_driver->Errors();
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

}  // namespace
}  // namespace vxtest
