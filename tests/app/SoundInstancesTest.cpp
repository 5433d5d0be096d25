// Two instances of the program and the system-wide changes they share: the
// preferred devices (the Sound Mapper key and, with a private sound server,
// its default sink and source) and the event sounds (the scheme's values,
// the saved sounds and the desktop's switch). The first instance makes a
// change, only the last one undoes it. A private registry and real
// CPreferredDevices / CEventSounds behind fake system calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/EventSounds.h"
#include "app/PreferredDevices.h"
#include "app/ServerDefaults.h"
#include "contract/DriverMessages.h"
#include "platform/base/FaultInjection.h"
#include "platform/desktop/DesktopSettings.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "tests/app/AppFakes.h"
#include "tests/app/SoundRegistry.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TempDir.h"

namespace {

using vxtest::ReadUser;
using vxtest::SetUserText;
using vxtest::UserValueNames;
using Instance = vxtest::CAppUnderTest;

const std::string kMapper = kSoundMapperKey;
const std::string kScheme = kEventSchemeKey;
const std::string kSaved = kSavedSoundsKey;

std::string Current(const std::string& app, const std::string& event) {
    return kScheme + "\\" + app + "\\" + event + "\\.Current";
}

class SoundInstancesTest : public testing::Test {
protected:
    SoundInstancesTest() : m_installed(m_first.host) {
        // Neither the user's sound server nor the user's desktop settings:
        // GSettings keeps the backend it first chose for the whole process.
        if (const char* psz = std::getenv("PULSE_SERVER")) m_oldServer = psz;
        ::setenv("PULSE_SERVER", m_dir.File("no-server").c_str(), 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        Use(m_first, m_firstPreferred, m_firstSounds);
        Use(m_second, m_secondPreferred, m_secondSounds);
    }
    ~SoundInstancesTest() override {
        platform::ClearFaults();
        if (m_oldServer) {
            ::setenv("PULSE_SERVER", m_oldServer->c_str(), 1);
        } else {
            ::unsetenv("PULSE_SERVER");
        }
    }
    void Use(Instance& instance, CPreferredDevices& preferred, CEventSounds& sounds) {
        instance.system.m_currentDir = m_dir.Path();
        instance.pPreferred = &preferred;
        instance.pEventSounds = &sounds;
    }
    void StoreSettings(const std::vector<std::pair<std::string, std::string>>& values) {
        vxtest::CStoredSettings stored;
        *stored.settings.Find("TmpDir") = m_dir.Path();
        for (const auto& [name, value] : values) *stored.settings.Find(name) = value;
        stored.settings.Save();
    }
    std::vector<std::string> Boxes(Instance& instance) const { return instance.host.BoxTexts(); }

    vxtest::Watchdog m_watchdog{std::chrono::seconds(60)};
    vxtest::TempDir m_dir;
    vxtest::CallLog m_log;
    CPreferredDevices m_firstPreferred, m_secondPreferred;
    CEventSounds m_firstSounds, m_secondSounds;
    Instance m_first{m_log};
    Instance m_second{m_log};
    CScopedHostServices m_installed;
    std::optional<std::string> m_oldServer;
};

TEST_F(SoundInstancesTest, FirstSwitchesToTheDriverAndOnlyTheLastSwitchesBack) {
    StoreSettings({{"DrvAutoSw", "1"}, {"RealDevice", "Card A"}, {"RealDevIn", "Card B"}, {"DrvUsePrfr", "0"},
                   {"SysSounds", "1"}});
    SetUserText(kMapper, "Playback", "Card A");
    SetUserText(kMapper, "UserPlayback", "Card A");

    ASSERT_TRUE(m_first.Start());
    EXPECT_EQ(ReadUser(kMapper, "Playback").text, kDriverOutputDeviceName);
    EXPECT_EQ(ReadUser(kMapper, "UserPlayback").text, kDriverOutputDeviceName);
    EXPECT_EQ(ReadUser(kMapper, "Record").text, kDriverInputDeviceName);
    EXPECT_EQ(ReadUser(kMapper, "UserRecord").nResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadUser(kMapper, "PreferredOnly").dwValue, 1u);

    // Someone picks a card while both run: the second instance leaves it.
    SetUserText(kMapper, "Record", "Card C");
    ASSERT_TRUE(m_second.Start());
    EXPECT_EQ(ReadUser(kMapper, "Record").text, "Card C");
    m_first.App().ExitInstance();
    EXPECT_EQ(ReadUser(kMapper, "Playback").text, kDriverOutputDeviceName);
    EXPECT_EQ(ReadUser(kMapper, "Record").text, "Card C");

    m_second.App().ExitInstance();
    EXPECT_EQ(ReadUser(kMapper, "Playback").text, "Card A");
    EXPECT_EQ(ReadUser(kMapper, "UserPlayback").text, "Card A");
    EXPECT_EQ(ReadUser(kMapper, "Record").text, "Card B");
    EXPECT_EQ(ReadUser(kMapper, "PreferredOnly").dwValue, 0u);
    // Both instances report through the one host installed.
    EXPECT_TRUE(Boxes(m_first).empty());
}

TEST_F(SoundInstancesTest, TheServersDefaultsFollowTheDriverAndComeBack) {
    vxtest::CPulseServer server(m_dir.File("pulse"));
    if (!server.Running()) GTEST_SKIP() << server.Reason();
    const auto description = [](const char* pszKind, const std::string& text) {
        return std::string(pszKind) + "_properties=\"device.description='" + text + "'\"";
    };
    ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=usersink",
                            description("sink", "Card A")}),
              0);
    ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=vxdrvsink",
                            description("sink", kDriverOutputDeviceName)}),
              0);
    // The driver's source stands on a sink's monitor, as the driver's own does.
    ASSERT_EQ(server.Pactl({"load-module", "module-remap-source", "master=vxdrvsink.monitor",
                            "source_name=vxdrvsource", description("source", kDriverInputDeviceName)}),
              0);
    ASSERT_EQ(server.Pactl({"set-default-sink", "usersink"}), 0);
    ASSERT_EQ(server.Pactl({"set-default-source", "usersink.monitor"}), 0);
    const auto defaults = [&server] {
        std::string sink, source;
        server.Pactl({"get-default-sink"}, &sink);
        server.Pactl({"get-default-source"}, &source);
        return sink + " " + source;
    };
    StoreSettings({{"DrvAutoSw", "1"}, {"RealDevice", "Card A"}, {"SysSounds", "1"}});

    ASSERT_TRUE(m_first.Start());
    EXPECT_EQ(defaults(), "vxdrvsink vxdrvsource");
    // Kept where a crash cannot lose them.
    EXPECT_EQ(ReadUser(kSavedDesktopKey, "Sink").text, "usersink");
    EXPECT_EQ(ReadUser(kSavedDesktopKey, "Source").text, "usersink.monitor");
    ASSERT_TRUE(m_second.Start());
    m_first.App().ExitInstance();
    EXPECT_EQ(defaults(), "vxdrvsink vxdrvsource");
    m_second.App().ExitInstance();
    EXPECT_EQ(defaults(), "usersink usersink.monitor");
    EXPECT_TRUE(UserValueNames(kSavedDesktopKey).empty());

    // A run that crashed left the user's defaults saved: the next first
    // instance keeps them, and its last one puts them back.
    SetUserText(kSavedDesktopKey, "Sink", "usersink");
    ASSERT_EQ(server.Pactl({"set-default-sink", "vxdrvsink"}), 0);
    Instance third(m_log);
    CPreferredDevices thirdPreferred;
    CEventSounds thirdSounds;
    Use(third, thirdPreferred, thirdSounds);
    ASSERT_TRUE(third.Start());
    EXPECT_EQ(ReadUser(kSavedDesktopKey, "Sink").text, "usersink");
    third.App().ExitInstance();
    EXPECT_EQ(defaults(), "usersink usersink.monitor");
    EXPECT_TRUE(UserValueNames(kSavedDesktopKey).empty());
    EXPECT_TRUE(Boxes(m_first).empty());
}

// The event scheme of these tests: two silenced events, an event without a
// .Current key, and one whose value is not text.
class EventSoundsTest : public SoundInstancesTest {
protected:
    void SetUp() override {
        SetUserText(Current(".Default", "SystemAsterisk"), "", "ding.wav");
        SetUserText(Current("Shell", "Navigate"), "", "%SOUNDS%\\click.wav", REG_EXPAND_SZ);
        vxtest::CreateUserKey(kScheme + "\\Shell\\NoCurrent");
        vxtest::SetUserNumber(Current("Shell", "Odd"), "", 5);
        StoreSettings({{"SysSounds", "0"}});
    }
    std::string Sound(const std::string& app, const std::string& event) const {
        return ReadUser(Current(app, event), "").text;
    }
    static const std::string kOddReport;
};

const std::string EventSoundsTest::kOddReport =
    "Invalid registry value format (key \"HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Shell\\Odd\\.Current\").";

TEST_F(EventSoundsTest, SilencedByTheFirstAndBackOnlyWithTheLast) {
    ASSERT_TRUE(m_first.Start());
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "");
    EXPECT_EQ(Sound("Shell", "Navigate"), "");
    EXPECT_EQ(m_first.App().Shared()->nSoundsOff, 1u);
    // Saved with their kinds, each key path before its value.
    EXPECT_EQ(UserValueNames(kSaved), (std::vector<std::string>{"S0000000001K", "S0000000001V", "S0000000002K",
                                                                  "S0000000002V"}));
    EXPECT_EQ(ReadUser(kSaved, "S0000000001K").text, ".Default\\SystemAsterisk\\.Current");
    EXPECT_EQ(ReadUser(kSaved, "S0000000002V").dwType, REG_EXPAND_SZ);
    // The missing .Current is passed over silently; the odd value is reported.
    EXPECT_EQ(Boxes(m_first), std::vector<std::string>{kOddReport});

    ASSERT_TRUE(m_second.Start());
    EXPECT_EQ(m_second.App().Shared()->nSoundsOff, 2u);
    EXPECT_EQ(UserValueNames(kSaved).size(), 4u);
    EXPECT_EQ(Boxes(m_first).size(), 1u);
    m_first.App().ExitInstance();
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "");
    EXPECT_EQ(UserValueNames(kSaved).size(), 4u);

    m_second.App().ExitInstance();
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "ding.wav");
    EXPECT_EQ(Sound("Shell", "Navigate"), "%SOUNDS%\\click.wav");
    EXPECT_EQ(ReadUser(Current("Shell", "Navigate"), "").dwType, REG_EXPAND_SZ);
    EXPECT_TRUE(UserValueNames(kSaved).empty());
    EXPECT_EQ(ReadUser(Current("Shell", "Odd"), "").dwValue, 5u);
}

TEST_F(EventSoundsTest, SoundsSavedByACrashedRunAreKeptAndPutBack) {
    // The crashed run silenced the first event; the second came later.
    SetUserText(Current(".Default", "SystemAsterisk"), "", "");
    SetUserText(kSaved, "S0000000001K", ".Default\\SystemAsterisk\\.Current");
    SetUserText(kSaved, "S0000000001V", "ding.wav");

    ASSERT_TRUE(m_first.Start());
    EXPECT_EQ(UserValueNames(kSaved), (std::vector<std::string>{"S0000000001K", "S0000000001V"}));
    EXPECT_EQ(ReadUser(kSaved, "S0000000001V").text, "ding.wav");
    EXPECT_EQ(Sound("Shell", "Navigate"), "%SOUNDS%\\click.wav");
    m_first.App().ExitInstance();
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "ding.wav");
    EXPECT_TRUE(UserValueNames(kSaved).empty());
}

TEST_F(EventSoundsTest, RestorePairsByNumberDropsVanishedKeysAndKeepsFailures) {
    StoreSettings({{"SysSounds", "1"}});
    ASSERT_TRUE(m_first.Start());
    // What a crashed run may leave: a lone key path (its value never
    // written), an event that has gone since, and two good pairs.
    SetUserText(Current(".Default", "SystemAsterisk"), "", "");
    SetUserText(Current("Shell", "Navigate"), "", "");
    SetUserText(kSaved, "S0000000001K", "Shell\\Navigate\\.Current");
    SetUserText(kSaved, "S0000000002K", "Gone\\Event\\.Current");
    SetUserText(kSaved, "S0000000002V", "gone.wav");
    SetUserText(kSaved, "S0000000003K", ".Default\\SystemAsterisk\\.Current");
    SetUserText(kSaved, "S0000000003V", "ding.wav");
    SetUserText(kSaved, "S0000000004K", "Shell\\Navigate\\.Current");
    SetUserText(kSaved, "S0000000004V", "click.wav");
    // Saved sounds are there: switching off leaves every event alone.
    m_first.App().SwitchSystemSounds(TRUE);
    EXPECT_EQ(UserValueNames(kSaved).size(), 7u);
    {
        // The first event written back fails.
        platform::ScopedFaults faults;
        platform::InjectFault("RegSetValueEx", 5);
        m_first.App().SwitchSystemSounds(FALSE);
    }
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "");
    EXPECT_EQ(Sound("Shell", "Navigate"), "click.wav");
    EXPECT_EQ(ReadUser(Current("Gone", "Event"), "").nResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(UserValueNames(kSaved), (std::vector<std::string>{"S0000000003K", "S0000000003V"}));
    const std::vector<std::string> boxes = Boxes(m_first);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("RegSetValueEx(HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\.Default\\SystemAsterisk"),
              std::string::npos)
        << boxes[0];

    // The next switch-on puts the kept pair back.
    m_first.App().SwitchSystemSounds(TRUE);
    m_first.App().SwitchSystemSounds(FALSE);
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "ding.wav");
    EXPECT_TRUE(UserValueNames(kSaved).empty());
}

TEST_F(EventSoundsTest, AWalkThatFailsMidwayKeepsWhatItSilenced) {
    StoreSettings({{"SysSounds", "1"}});
    ASSERT_TRUE(m_first.Start());
    {
        // The enumerations: the applications' first, ".Default"'s event and
        // its end, the applications' second; then "Shell"'s first event fails.
        platform::ScopedFaults faults;
        platform::InjectFault("RegEnumKeyEx", 6, platform::FaultMode::Once, 4);
        m_first.App().SwitchSystemSounds(TRUE);
    }
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "");
    EXPECT_EQ(Sound("Shell", "Navigate"), "%SOUNDS%\\click.wav");
    EXPECT_EQ(UserValueNames(kSaved), (std::vector<std::string>{"S0000000001K", "S0000000001V"}));
    ASSERT_EQ(Boxes(m_first).size(), 1u);
    EXPECT_NE(Boxes(m_first)[0].find("RegEnumKeyEx(HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Shell)"),
              std::string::npos);
    m_first.App().ExitInstance();
    EXPECT_EQ(Sound(".Default", "SystemAsterisk"), "ding.wav");
    EXPECT_TRUE(UserValueNames(kSaved).empty());
}

TEST_F(SoundInstancesTest, AMachineWithoutASchemeHasNothingToSilence) {
    StoreSettings({{"SysSounds", "0"}});
    ASSERT_TRUE(m_first.Start());
    m_first.App().ExitInstance();
    EXPECT_TRUE(Boxes(m_first).empty());
    EXPECT_TRUE(UserValueNames(kSaved).empty());
}

// The desktop's own switch, on GSettings' in-memory backend.
TEST_F(EventSoundsTest, TheDesktopSwitchIsTurnedOffAndBackOnOnlyWhenItWasOn) {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    bool bOn = false;
    if (!platform::ReadDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, &bOn)) {
        GTEST_SKIP() << "no " << kDesktopSoundSchema << " schema here";
    }
    ASSERT_TRUE(platform::WriteDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, true));
    const auto on = [] {
        bool b = false;
        platform::ReadDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, &b);
        return b;
    };
    ASSERT_TRUE(m_first.Start());
    EXPECT_FALSE(on());
    EXPECT_EQ(ReadUser(kSavedDesktopKey, "EventSounds").dwValue, 1u);
    ASSERT_TRUE(m_second.Start());
    m_first.App().ExitInstance();
    EXPECT_FALSE(on());
    m_second.App().ExitInstance();
    EXPECT_TRUE(on());
    EXPECT_TRUE(UserValueNames(kSavedDesktopKey).empty());

    // Off before the program: it stays off.
    ASSERT_TRUE(platform::WriteDesktopSwitch(kDesktopSoundSchema, kDesktopSoundKey, false));
    Instance third(m_log);
    CPreferredDevices thirdPreferred;
    CEventSounds thirdSounds;
    Use(third, thirdPreferred, thirdSounds);
    ASSERT_TRUE(third.Start());
    third.App().ExitInstance();
    EXPECT_FALSE(on());
    EXPECT_TRUE(UserValueNames(kSavedDesktopKey).empty());
}

}  // namespace
