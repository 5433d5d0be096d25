// Hearing what is played into "Playback through Vocaryx", on a private sound
// server whose null sinks stand for the user's speakers: the sound arrives
// there at its level and length while the driver records it unchanged, and
// nothing does with --listen none; the loopback follows the settings, never
// feeds the captured sound, and goes with the driver, also a killed one.
// Skipped only where the server cannot start.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "contract/CBH.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/loop/Window.h"
#include "platform/registry/Registry.h"
#include "settings/Settings.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SoundMeasure.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

constexpr double kToneSeconds = 2.0;
constexpr double kToneAmplitude = 0.5;

void SetUserText(const char* pszKey, const char* pszValue, const std::string& text) {
    HKEY hKey = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, pszKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &hKey, nullptr),
              0);
    EXPECT_EQ(RegSetValueEx(hKey, pszValue, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)),
              0);
    RegCloseKey(hKey);
}

class DriverListenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_server.Running()) GTEST_SKIP() << m_server.Reason();
        ASSERT_EQ(m_server.LoadNullSink("vxspeakers", "Test Speakers"), 0);
        ASSERT_EQ(m_server.Pactl({"set-default-sink", "vxspeakers"}), 0);
    }
    void TearDown() override {
        if (!m_server.Running()) return;
        StopDriver();
        EXPECT_EQ(Modules().find("vocaryx"), std::string::npos) << "modules outlived the driver:\n" << Modules();
    }
    void StartDriver(const std::vector<std::string>& extra, const std::string& capture = "none") {
        std::vector<std::string> args{"--source", "pulse", "--capture", capture};
        args.insert(args.end(), extra.begin(), extra.end());
        m_driver = std::make_unique<DriverProcess>(args, m_dir.File("driver.err"));
        m_consumer = std::make_unique<CDriverConsumer>();
        ASSERT_TRUE(m_consumer->ConnectDriver(20000)) << m_driver->Errors();
        m_consumer->SetKeepSilence(false);
        std::string sinks;
        m_server.Pactl({"list", "short", "sinks"}, &sinks);
        const auto nAt = sinks.find("vocaryx_playback.");
        ASSERT_NE(nAt, std::string::npos) << sinks;
        m_sink = sinks.substr(nAt, sinks.find('\t', nAt) - nAt);
    }
    void StopDriver() {
        m_consumer.reset();
        if (!m_driver) return;
        m_driver->Signal(SIGTERM);
        EXPECT_EQ(m_driver->Wait(15000), 0) << m_driver->Errors();
        m_driver.reset();
    }
    std::string Modules() {
        std::string modules;
        m_server.Pactl({"list", "short", "modules"}, &modules);
        return modules;
    }
    // The index of the module whose line holds the text, or "".
    std::string ModuleWith(const std::string& text) {
        std::istringstream lines(Modules());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos) return line.substr(0, line.find('\t'));
        }
        return {};
    }
    // The sink the driver's loopback plays to, or "" without one.
    std::string Listening() {
        std::istringstream lines(Modules());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("module-loopback") == std::string::npos || line.find(m_sink) == std::string::npos) continue;
            const auto nAt = line.find(" sink=");
            if (nAt != std::string::npos) return line.substr(nAt + 6, line.find(' ', nAt + 6) - nAt - 6);
        }
        return {};
    }
    // Code 2, as the program sends it after the settings dialog.
    void SendSettingsChanged() {
        const UINT uMessage = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
        const HWND hDriver = FindWindow(MakeObjectName(kWorkWindowClassLabel).c_str(), nullptr);
        DWORD_PTR dwResult = 0;
        ASSERT_NE(SendMessageTimeout(hDriver, uMessage, kCodeSettingsChanged, 0, SMTO_NORMAL, 5000, &dwResult), 0);
    }
    bool WaitListening(const std::string& sink) {
        return m_consumer->PumpUntil([&] { return Listening() == sink; }, 10000);
    }

    Watchdog m_watchdog{std::chrono::seconds(100)};
    TempDir m_dir;
    CPulseServer m_server{m_dir.File("pulse")};
    std::unique_ptr<DriverProcess> m_driver;
    std::unique_ptr<CDriverConsumer> m_consumer;
    std::string m_sink;
};

// Plays a tone into the driver's sink while recording the speakers and
// taking the driver's blocks. With the sink heard, the speakers carry the
// tone at its level and length; without, nothing. Either way the driver
// records exactly what was played.
TEST_F(DriverListenTest, PlayedSoundIsHeardOnTheSpeakersAndRecordedUnchanged) {
    for (const bool bListen : {true, false}) {
        SCOPED_TRACE(bListen ? "--listen default" : "--listen none");
        StartDriver({"--listen", bListen ? "default" : "none"});
        EXPECT_EQ(Listening(), bListen ? "vxspeakers" : "") << m_driver->Errors();
        // As the program does while it runs: the driver's sink is the default.
        ASSERT_EQ(m_server.Pactl({"set-default-sink", m_sink}), 0);

        const std::string tone = BytesOf(MakeTone(kToneSeconds, 1000, kToneAmplitude, 44100, 2));
        const std::string played = m_dir.File("tone.raw");
        WriteFileBytes(played, tone);
        const std::string heard = m_dir.File(bListen ? "heard.raw" : "silent.raw");
        const pid_t recorder = m_server.RecordMonitor("vxspeakers", heard);
        ASSERT_GT(recorder, 0);
        ASSERT_TRUE(m_server.WaitUntilRecording(heard));
        m_consumer->Request(1, 0, kModeRealTime);
        // The driver takes the request from its own loop and leaves out
        // what the sink held before it; under load a player started at once
        // can lose its first sound that way. So the player waits for the
        // recording's first block, or a second where the idle sink renders
        // nothing.
        m_consumer->PumpUntil([&] { return !m_consumer->SoundOf(CBH_OUTPUT).empty(); }, 1000);
        const pid_t player = m_server.PlayRaw(m_sink, played);
        ASSERT_GT(player, 0);

        const std::string expected = WithoutSilentFrames(tone);
        EXPECT_TRUE(m_consumer->PumpUntil(
            [&] { return WithoutSilentFrames(m_consumer->SoundOf(CBH_OUTPUT)).find(expected) != std::string::npos; },
            30000))
            << "the driver received " << m_consumer->SoundOf(CBH_OUTPUT).size() << " bytes";
        EXPECT_EQ(m_server.Wait(player, 10000), 0);
        // The loopback's buffer plays out.
        m_consumer->PumpUntil([] { return false; }, 600);
        m_consumer->StopRequest();
        m_server.Stop(recorder, SIGINT);

        const SoundMeasure measure = MeasureSound(SamplesOf(ReadFileBytes(heard)), 44100, 2);
        if (bListen) {
            EXPECT_NEAR(measure.dSeconds, kToneSeconds, 0.15);
            EXPECT_NEAR(measure.dRms, kToneAmplitude / std::sqrt(2.0), 0.03);
        } else {
            EXPECT_EQ(measure.dSeconds, 0.0);
        }
        StopDriver();
    }
}

// The real sink: the default at start, then RealDevice by the name the
// program's device list shows, then, with neither, the default the program
// saved; each change on code 2, and a loopback whose sink went is made again.
TEST_F(DriverListenTest, FollowsTheRealDeviceSettingAndTheSavedDefault) {
    ASSERT_EQ(m_server.LoadNullSink("vxheadset", "Test Headset"), 0);
    ASSERT_EQ(m_server.LoadNullSink("vxgone", "Gone Card"), 0);
    ASSERT_EQ(m_server.Pactl({"set-default-sink", "vxgone"}), 0);
    StartDriver({});
    EXPECT_EQ(Listening(), "vxgone") << m_driver->Errors();

    SetUserText(kProductKey, "RealDevice", "Test Headset");
    SendSettingsChanged();
    EXPECT_TRUE(WaitListening("vxheadset"));

    SetUserText(kProductKey, "RealDevice", "");
    SetUserText(kSavedDesktopKey, "Sink", "vxspeakers");
    SendSettingsChanged();
    EXPECT_TRUE(WaitListening("vxgone"));  // the default at start still comes first

    // The start default goes, and the loopback with it.
    const std::string index = ModuleWith("sink_name=vxgone");
    ASSERT_NE(index, "");
    ASSERT_EQ(m_server.Pactl({"unload-module", index}), 0);
    EXPECT_TRUE(m_consumer->PumpUntil([&] { return Listening().empty(); }, 10000));
    SendSettingsChanged();
    EXPECT_TRUE(WaitListening("vxspeakers"));
    EXPECT_NE(m_driver->Errors().find("to \"vxspeakers\""), std::string::npos) << m_driver->Errors();
}

// The default input is the speakers' monitor (a machine without a
// microphone): playing the sink's sound there would put everything played
// into the captured sound, so it is not heard, and the driver says why.
TEST_F(DriverListenTest, NeverPlaysToTheSinkTheCapturedSoundComesFrom) {
    ASSERT_EQ(m_server.Pactl({"set-default-source", "vxspeakers.monitor"}), 0);
    StartDriver({}, "pulse");
    EXPECT_EQ(Listening(), "");
    EXPECT_NE(m_driver->Errors().find("records the monitor of \"vxspeakers\""), std::string::npos)
        << m_driver->Errors();
    StopDriver();
    StartDriver({"--listen", "vxspeakers"}, "pulse");
    EXPECT_EQ(Listening(), "");
    EXPECT_NE(m_driver->Errors().find("records its monitor"), std::string::npos) << m_driver->Errors();
}

// A killed driver leaves its loopback; the next driver of the home removes
// it with the sink before making its own.
TEST_F(DriverListenTest, LoopbackOfAKilledDriverIsRemoved) {
    StartDriver({});
    ASSERT_EQ(Listening(), "vxspeakers");
    m_consumer.reset();
    m_driver->Signal(SIGKILL);
    EXPECT_EQ(m_driver->Wait(10000), 128 + SIGKILL);
    m_driver.reset();
    ASSERT_NE(Modules().find("module-loopback"), std::string::npos);
    StartDriver({});
    std::string modules = Modules();
    std::size_t nLoopbacks = 0;
    for (auto n = modules.find("module-loopback"); n != std::string::npos; n = modules.find("module-loopback", n + 1))
        ++nLoopbacks;
    EXPECT_EQ(nLoopbacks, 1u) << modules;
    EXPECT_EQ(Listening(), "vxspeakers");
}

}  // namespace
}  // namespace vxtest
