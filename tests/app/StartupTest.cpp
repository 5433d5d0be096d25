/*
 * Tests the application's start-up and shutdown through instances whose platform calls are
 * recorded in a shared call log. The tests cover the order of steps, the settings written back at
 * exit, and the single box shown when one call fails. They also cover how the temporary and
 * default folders are chosen, how stored settings and the driver's replies decide the outcome, and
 * how the instances share counters. With those counters, only the first instance switches devices
 * and event sounds, and only the last puts them back. Each test stores settings first, starts an
 * instance, checks the log, the boxes or the shared record, and ends with ExitInstance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ScheduleNotifier.h"
#include "app/VocaryxApp.h"
#include "app/VocaryxDoc.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "contract/SharedRecord.h"
#include "platform/named/FileMapping.h"
#include "platform/named/RuntimeDir.h"
#include "platform/base/ThreadPriority.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "tests/app/AppFakes.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

using vxtest::CallLog;

using vxtest::kDriverDevice;
using vxtest::kDriverWnd;
using vxtest::kRealDevice;
using Instance = vxtest::CAppUnderTest;

class StartupTest : public testing::Test {
protected:
    // m_installed is built from m_first.host, which works only because m_first is declared before
    // it. The instance is told that the test's folder is the current directory, and the start-up
    // log expects that folder to be set again.
    StartupTest() : m_installed(m_first.host) {
        m_first.system.m_currentDir = m_dir.Path();
    }

    // Settings as the registry holds them before the program starts.
    void StoreSettings(const std::vector<std::pair<std::string, std::string>>& values) {
        // Each name must be one the settings know, because Find's result is dereferenced at once.
        // The values are saved before any instance starts, so start-up reads them.
        vxtest::CStoredSettings stored;
        for (const auto& [name, value] : values) *stored.settings.Find(name) = value;
        stored.settings.Save();
    }
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> calls;
        for (const std::string& call : m_log) {
            // rfind at position 0 is a starts-with test: "EventSounds" matches both
            // "EventSoundsOff" and "EventSoundsRestore".
            if (call.rfind(prefix, 0) == 0) calls.push_back(call);
        }
        return calls;
    }
    bool Logged(const std::string& call) const {
        // Exact match anywhere in the log, whatever the order.
        return std::find(m_log.begin(), m_log.end(), call) != m_log.end();
    }

    vxtest::Watchdog m_watchdog;
    vxtest::TempDir m_dir;
    // Every instance a test creates shares this log, so calls from several instances interleave in
    // it.
    CallLog m_log;
    Instance m_first{m_log};
    CScopedHostServices m_installed;
};

}  // namespace

TEST_F(StartupTest, StepsRunInOrderAndShutdownUndoesThem) {
    // DrvAutoSw=1 makes start-up switch the preferred devices to the driver's, with DrvUsePrfr as
    // the third argument. SysSounds=0 turns the event sounds off as the last step.
    StoreSettings({{"DrvAutoSw", "1"}, {"SysSounds", "0"}, {"TmpDir", m_dir.Path()}, {"RealDevice", "Card A"},
                   {"RealDevIn", "Card B"}, {"DrvUsePrfr", "1"}});
    ASSERT_TRUE(m_first.Start());
    // The whole sequence is compared, so any added, dropped or reordered call fails. Devices are
    // enumerated once before the code 1 message to the driver window, and again after the switch
    // and the code 2 message.
    const CallLog expectedStart = {
        "CreateSemaphore(M)", "GetModuleFileName", "CreateSemaphore(R)", "RegisterWindowMessage",
        "ReadMixerLines", "SetThreadPriority(0)", "GetCurrentDirectory",
        "SetCurrentDirectory(" + m_dir.Path() + ")", "CreateFileMapping", "MapViewOfFile", "GetNumDevs",
        "GetDevCaps(0)", "GetDevCaps(1)", "FindWindow(work window class)",
        "SendMessageTimeout(" + std::to_string(kDriverWnd) + ",code 1,2000ms)", "Wait", "Release",
        "SetPreferredDevices(Playback through Vocaryx,Record through Vocaryx,1)",
        "SendMessageTimeout(" + std::to_string(kDriverWnd) + ",code 2,2000ms)", "GetNumDevs", "GetDevCaps(0)", "GetDevCaps(1)",
        "Wait", "Release", "EventSoundsOff"};
    EXPECT_EQ(m_log, expectedStart);
    EXPECT_TRUE(m_first.App().IsDriverUsable());
    EXPECT_TRUE(m_first.host.BoxTexts().empty());
    EXPECT_EQ(m_first.App().Shared()->nInstances, 1u);

    m_log.clear();
    m_first.App().ExitInstance();
    // Shutdown first reads the current directory, then restores the event sounds and the stored
    // devices Card A and Card B. It then unmaps the record and closes three handles, as many as
    // the two semaphores and the mapping opened at start.
    const CallLog expectedExit = {"GetCurrentDirectory", "Wait", "Release", "EventSoundsRestore", "Wait", "Release",
                                  "SetPreferredDevices(Card A,Card B,1)", "UnmapViewOfFile", "CloseHandle",
                                  "CloseHandle", "CloseHandle"};
    EXPECT_EQ(m_log, expectedExit);
}

TEST_F(StartupTest, ShutdownWritesTheSettingsBack) {
    StoreSettings({{"TmpDir", m_dir.Path()}});
    ASSERT_TRUE(m_first.Start());
    // A setting and the current directory both change while running, and both must reach the store
    // at exit. LastUsedDir takes the directory at exit, not the one at start.
    m_first.App().Settings().strAutoStop = "1";
    m_first.system.m_currentDir = m_dir.Path() + "/later";
    m_first.App().ExitInstance();
    const vxtest::CStoredSettings stored;
    EXPECT_EQ(stored.settings.strAutoStop, "1");
    EXPECT_EQ(stored.settings.strLastUsedDir, m_dir.Path() + "/later");
}

TEST_F(StartupTest, FullProgNameIsTheAbsolutePathOfTheRunningProgram) {
    ASSERT_TRUE(m_first.Start());
    m_first.App().ExitInstance();
    vxtest::CStoredSettings stored;
    const RegValue* pValue = stored.user.Get("FullProgName");
    ASSERT_NE(pValue, nullptr);
    ASSERT_FALSE(pValue->strText.empty());
    EXPECT_EQ(pValue->strText[0], '/');
    // Compared with the real platform's module name rather than the instance's system, so the
    // stored value is the running program's own path.
    EXPECT_EQ(pValue->strText, CPlatformAppSystem().GetModuleFileName());
}

TEST_F(StartupTest, FullProgNameFromARelativeFirstArgumentBecomesAbsolute) {
    // With the module lookup failing, the name must come from the first argument. The stored value
    // must start with '/' and keep no "./".
    m_first.system.m_bModuleFails = 1;
    const char* args[] = {"./vocaryx"};
    ASSERT_TRUE(m_first.App().InitInstance(1, args));
    m_first.App().ExitInstance();
    vxtest::CStoredSettings stored;
    const RegValue* pValue = stored.user.Get("FullProgName");
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->strText.rfind('/', 0), 0u);
    EXPECT_EQ(pValue->strText.find("./"), std::string::npos);
}

struct FailureCase {
    const char* pszCall;
    bool bRuns;  // start-up goes on
};

class StartupFailureTest : public StartupTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, ReportsTheCallAndStopsOrGoesOn) {
    const FailureCase& c = GetParam();
    // The named call fails. Whether start-up goes on must match bRuns, and exactly one box must
    // name the call.
    m_first.system.m_failing.insert(c.pszCall);
    EXPECT_EQ(m_first.Start() != 0, c.bRuns);
    const std::vector<std::string> boxes = m_first.host.BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    // Only the thread-priority case begins with 'S'. Its box names the call with its argument
    // text, "SetThreadPriority(GetCurrentThread())", not in the logged form.
    const std::string name = c.pszCall[0] == 'S' ? "SetThreadPriority(GetCurrentThread())" : c.pszCall;
    EXPECT_NE(boxes[0].find("\"" + name + "\" function"), std::string::npos) << boxes[0];
    m_first.App().ExitInstance();
}

// Only a failed SetThreadPriority lets start-up go on. The semaphores, the window message, the
// mapping and its view all stop it.
INSTANTIATE_TEST_SUITE_P(Calls, StartupFailureTest,
                         testing::Values(FailureCase{"CreateSemaphore(M)", false},
                                         FailureCase{"CreateSemaphore(R)", false},
                                         FailureCase{"RegisterWindowMessage", false},
                                         FailureCase{"CreateFileMapping", false},
                                         FailureCase{"MapViewOfFile", false},
                                         FailureCase{"SetThreadPriority(0)", true}));

TEST_F(StartupTest, RegistrySemaphoreFailureIsABoxEvenDuringAJob) {
    m_first.system.m_failing.insert("CreateSemaphore(M)");
    // The arguments make this a recording job, yet the failure is still reported in exactly one
    // box.
    EXPECT_FALSE(m_first.Start({"take.wav", "/Record", "/T:5"}));
    EXPECT_EQ(m_first.host.BoxTexts().size(), 1u);
    m_first.App().ExitInstance();
}

struct TempCase {
    const char* pszTmp;
    const char* pszTemp;
    const char* pszCurrent;
    const char* pszExpected;
};

class TempFolderTest : public StartupTest, public testing::WithParamInterface<TempCase> {};

TEST_P(TempFolderTest, TmpThenTempThenTheCurrentDirectory) {
    const TempCase& c = GetParam();
    // Tracing the cases: TMP wins when set, an empty TMP falls to TEMP, both empty fall to the
    // current directory, and with that empty too the result is ".".
    m_first.system.m_env = {{"TMP", c.pszTmp}, {"TEMP", c.pszTemp}};
    m_first.system.m_currentDir = c.pszCurrent;
    m_first.Start();
    EXPECT_EQ(m_first.App().Settings().strTmpDir, c.pszExpected);
    m_first.App().ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(Cases, TempFolderTest,
                         testing::Values(TempCase{"/t1", "/t2", "/cur", "/t1"}, TempCase{"", "/t2", "/cur", "/t2"},
                                         TempCase{"", "", "/cur", "/cur"}, TempCase{"", "", "", "."}));

TEST_F(StartupTest, EmptyFoldersTakeTheCurrentDirectory) {
    // Whole, however long: a cut path would name another folder.
    for (const std::string& dir : {std::string("/cur"), "/" + std::string(300, 'd')}) {
        // Each pass stores the empty folders again and starts a fresh instance, so the values the
        // previous pass wrote at exit do not carry over.
        StoreSettings({{"DefDir", ""}, {"LastUsedDir", ""}});
        Instance instance(m_log);
        instance.system.m_currentDir = dir;
        instance.Start();
        EXPECT_EQ(instance.App().Settings().strDefDir, dir);
        EXPECT_EQ(instance.App().Settings().strLastUsedDir, dir);
        instance.App().ExitInstance();
    }
}

// A job whose folder for temporary files is invalid fails with status 1,
// like every job that cannot start.
TEST_F(StartupTest, InvalidTemporaryFolderFailsAJobWithStatusOne) {
    StoreSettings({{"TmpDir", m_dir.File("missing") + "/tmp"}});
    EXPECT_FALSE(m_first.Start({"out.wav", "/Record", "/T:1"}));
    EXPECT_EQ(m_first.App().ExitCode(), 1);
    m_first.App().ExitInstance();
}

struct SettingCase {
    const char* pszName;
    const char* pszValue;
    const char* pszExpectedCall;
};

class SettingEffectTest : public StartupTest, public testing::WithParamInterface<SettingCase> {};

TEST_P(SettingEffectTest, AppliesTheSetting) {
    const SettingCase& c = GetParam();
    // DefDir and LastUsedDir differ, so the SetCurrentDirectory call shows which one SaveDirType
    // chose.
    StoreSettings({{c.pszName, c.pszValue}, {"DefDir", "/def"}, {"LastUsedDir", "/last"}});
    m_first.Start();
    EXPECT_TRUE(Logged(c.pszExpectedCall)) << c.pszName << "=" << c.pszValue;
    m_first.App().ExitInstance();
}

// Only HighPriority 1 raises the priority; 0 and 2 both give 0. Only SaveDirType 1 picks the last
// used folder; 0 and 2 pick the default one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingEffectTest,
    testing::Values(SettingCase{"HighPriority", "1", "SetThreadPriority(1)"},
                    SettingCase{"HighPriority", "0", "SetThreadPriority(0)"},
                    SettingCase{"HighPriority", "2", "SetThreadPriority(0)"},
                    SettingCase{"SaveDirType", "1", "SetCurrentDirectory(/last)"},
                    SettingCase{"SaveDirType", "0", "SetCurrentDirectory(/def)"},
                    SettingCase{"SaveDirType", "2", "SetCurrentDirectory(/def)"}));

struct DriverCase {
    const char* pszName;
    // Wave-out devices the instance enumerates, in this order.
    std::vector<WaveOutDeviceCaps> devices;
    // Error given to the device-caps query; 0 lets it succeed.
    MMRESULT nCapsError;
    // Window the driver lookup finds; 0 means none.
    HWND hWnd;
    // The driver window's reply to the code 1 message.
    DWORD dwReply;
    bool bRuns;
    bool bUsable;
    const char* pszMessage;  // part of the one message, null for none
    bool bAnswers = true;    // false: stopped, its window never answers
};

class DriverCheckTest : public StartupTest, public testing::WithParamInterface<DriverCase> {};

TEST_P(DriverCheckTest, Outcome) {
    const DriverCase& c = GetParam();
    m_first.devices.m_devices = c.devices;
    m_first.devices.m_nCapsError = c.nCapsError;
    m_first.system.m_hDriverWnd = c.hWnd;
    m_first.system.m_dwDriverReply = c.dwReply;
    m_first.system.m_bDriverAnswers = c.bAnswers;
    StoreSettings({{"TmpDir", m_dir.Path()}});
    // Both outcomes are checked, because they differ for a missing or doubled driver: the program
    // still runs, but the driver is not usable.
    EXPECT_EQ(m_first.Start() != 0, c.bRuns);
    EXPECT_EQ(m_first.App().IsDriverUsable() != 0, c.bUsable);
    const std::vector<std::string> boxes = m_first.host.BoxTexts();
    // When a message is expected, exactly one box must contain it; otherwise no box may appear.
    if (c.pszMessage) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.pszMessage), std::string::npos) << boxes[0];
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    m_first.App().ExitInstance();
}

// A missing driver, a caps error or two driver devices let the program run without the driver. An
// old version, a driver with no real device, a missing window, a wrong reply or a window that
// never answers stop start-up. Either identifying reply makes the driver usable with no box.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverCheckTest,
    testing::Values(
        DriverCase{"NoDevice", {}, 0, kDriverWnd, kDriverIdFirst, true, false, "isn't installed"},
        DriverCase{"CapsFail", {kRealDevice}, MMSYSERR_NOMEM, kDriverWnd, kDriverIdFirst, true, false,
                   "\"waveOutGetDevCaps\""},
        DriverCase{"OldVersion", {kRealDevice, {kDriverOutputDeviceName, 0x0201}}, 0, kDriverWnd, kDriverIdFirst,
                   false, false, "previous version"},
        DriverCase{"TwoDrivers", {kDriverDevice, kRealDevice, kDriverDevice}, 0, kDriverWnd, kDriverIdFirst, true,
                   false, "More than one driver"},
        DriverCase{"NoDriver", {kRealDevice}, 0, kDriverWnd, kDriverIdFirst, true, false, "isn't installed"},
        DriverCase{"OnlyDriver", {kDriverDevice}, 0, kDriverWnd, kDriverIdFirst, false, false, "no real waveout"},
        DriverCase{"NoWindow", {kRealDevice, kDriverDevice}, 0, 0, 0, false, false, "isn't working"},
        DriverCase{"WrongReply", {kRealDevice, kDriverDevice}, 0, kDriverWnd, 7, false, false, "isn't working"},
        DriverCase{"StoppedDriver", {kRealDevice, kDriverDevice}, 0, kDriverWnd, kDriverIdFirst, false, false,
                   "isn't working", false},
        DriverCase{"FirstValue", {kRealDevice, kDriverDevice}, 0, kDriverWnd, kDriverIdFirst, true, true, nullptr},
        DriverCase{"SecondValue", {kRealDevice, kDriverDevice}, 0, kDriverWnd, kDriverIdSecond, true, true,
                   nullptr}),
    [](const testing::TestParamInfo<DriverCase>& info) { return info.param.pszName; });

TEST_F(StartupTest, SecondIdentifyingValueBroadcastsTheNotice) {
    // With the second identifying reply, the code 2 notice is broadcast with a 100 ms wait and
    // never sent to the driver window.
    m_first.system.m_dwDriverReply = kDriverIdSecond;
    ASSERT_TRUE(m_first.Start());
    EXPECT_TRUE(Logged("SendMessageTimeout(broadcast,code 2,100ms)"));
    EXPECT_TRUE(Calls("SendMessageTimeout(" + std::to_string(kDriverWnd) + ",code 2").empty());
    m_first.App().ExitInstance();
}

// After the schedule window's OK the launcher hears it too: it listens
// only to broadcasts.
TEST_F(StartupTest, ScheduleWrittenReachesTheDriverAndTheLauncher) {
    for (DWORD dwReply : {kDriverIdFirst, kDriverIdSecond}) {
        Instance instance(m_log);
        instance.system.m_currentDir = m_dir.Path();
        instance.system.m_dwDriverReply = dwReply;
        ASSERT_TRUE(instance.Start());
        // Cleared after start-up, so only the notifier's messages are counted.
        m_log.clear();
        CScheduleNotifier(instance.App()).OnScheduleWritten();
        // Each reply gives exactly one broadcast. The direct message to the driver window is added
        // only for the first reply.
        EXPECT_EQ(Calls("SendMessageTimeout(broadcast,code 2").size(), 1u) << dwReply;
        EXPECT_EQ(Calls("SendMessageTimeout(" + std::to_string(kDriverWnd) + ",code 2").size(), dwReply == kDriverIdFirst ? 1u : 0u);
        instance.App().ExitInstance();
    }
}

TEST_F(StartupTest, OnlyTheFirstInstanceSwitchesAndOnlyTheLastSwitchesBack) {
    StoreSettings({{"DrvAutoSw", "1"}, {"TmpDir", m_dir.Path()}, {"RealDevice", "Card A"},
                   {"RealDevIn", "Card B"}, {"DrvUsePrfr", "0"}});
    // Constructed before the first instance starts but started after it, so it is counted second.
    Instance second(m_log);
    ASSERT_TRUE(m_first.Start());
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.App().Shared()->nInstances, 2u);
    m_first.App().ExitInstance();
    EXPECT_EQ(second.App().Shared()->nInstances, 1u);
    second.App().ExitInstance();

    const std::vector<std::string> expectedFirst = {
        "SetPreferredDevices(Playback through Vocaryx,Record through Vocaryx,1)"};
    // The first instance only switches to the driver devices. The second, leaving last, only
    // restores Card A and Card B with DrvUsePrfr's 0.
    EXPECT_EQ(m_first.devices.m_preferred, expectedFirst);
    const std::vector<std::string> expectedSecond = {"SetPreferredDevices(Card A,Card B,0)"};
    EXPECT_EQ(second.devices.m_preferred, expectedSecond);
}

TEST_F(StartupTest, OnlyTheFirstSilencesTheEventSoundsAndOnlyTheLastPutsThemBack) {
    StoreSettings({{"SysSounds", "0"}, {"TmpDir", m_dir.Path()}});
    Instance second(m_log);
    ASSERT_TRUE(m_first.Start());
    ASSERT_TRUE(second.Start());
    // There is only one EventSoundsOff across both instances, while nSoundsOff counts each
    // instance holding the sounds off.
    EXPECT_EQ(Calls("EventSounds"), std::vector<std::string>{"EventSoundsOff"});
    EXPECT_EQ(second.App().Shared()->nSoundsOff, 2u);
    // Switching again changes nothing for an instance that has them off.
    second.App().SwitchSystemSounds(TRUE);
    EXPECT_EQ(second.App().Shared()->nSoundsOff, 2u);
    m_first.App().ExitInstance();
    // The first instance leaving restores nothing while the second still holds the sounds off. The
    // restore comes when the second leaves.
    EXPECT_EQ(Calls("EventSounds"), std::vector<std::string>{"EventSoundsOff"});
    EXPECT_EQ(second.App().Shared()->nSoundsOff, 1u);
    second.App().ExitInstance();
    EXPECT_EQ(Calls("EventSounds"), (std::vector<std::string>{"EventSoundsOff", "EventSoundsRestore"}));
}

TEST_F(StartupTest, AnInstanceStoppedByTheDriverCheckDoesNotCountItselfOut) {
    StoreSettings({{"DrvAutoSw", "1"}, {"TmpDir", m_dir.Path()}, {"RealDevice", "Card A"}});
    ASSERT_TRUE(m_first.Start());

    Instance stopped(m_log);
    stopped.system.m_dwDriverReply = 7;  // message 140, stop
    EXPECT_FALSE(stopped.Start());
    stopped.App().ExitInstance();
    // Its ExitInstance leaves the running instance's count at 1, and it never changed the
    // preferred devices.
    EXPECT_EQ(m_first.App().Shared()->nInstances, 1u);
    EXPECT_TRUE(stopped.devices.m_preferred.empty());

    m_first.App().ExitInstance();
    // Alone, a stopped instance leaves the counter at 0, so the next one is
    // first again.
    Instance alone(m_log);
    alone.system.m_dwDriverReply = 7;
    EXPECT_FALSE(alone.Start());
    alone.App().ExitInstance();
    Instance next(m_log);
    ASSERT_TRUE(next.Start());
    // With only the stopped instance before it, the counter was left at 0, so this one counts as
    // first.
    EXPECT_TRUE(next.App().IsFirstInstance());
    EXPECT_EQ(next.App().Shared()->nInstances, 1u);
    next.App().ExitInstance();
}

TEST_F(StartupTest, WorkFileThatCannotBeCreatedStopsOnlyAJob) {
    // The temporary folder does not exist, so the recording job cannot create its work file and
    // fails.
    StoreSettings({{"TmpDir", m_dir.Path() + "/missing"}});
    EXPECT_FALSE(m_first.Start({"take.wav", "/Record", "/T:5"}));
    m_first.App().ExitInstance();

    Instance interactive(m_log);
    CScopedHostServices installed(interactive.host);
    // The same stored settings still let an interactive start succeed.
    EXPECT_TRUE(interactive.Start());
    interactive.App().ExitInstance();
}

TEST_F(StartupTest, NewCreatesTheDocumentAndTheRecentFilesSurviveTheRun) {
    StoreSettings({{"TmpDir", m_dir.Path()}});
    ASSERT_TRUE(m_first.Start());
    ASSERT_NE(m_first.App().Document(), nullptr);
    // The new document has no path yet.
    EXPECT_TRUE(m_first.App().Document()->GetPathName().empty());
    m_first.App().RecentFiles().Add("/music/take.wav");
    m_first.App().ExitInstance();

    Instance next(m_log);
    // A fresh instance reads the recent-file list that the previous one saved at exit.
    ASSERT_TRUE(next.Start());
    const std::vector<std::string> expected = {"/music/take.wav"};
    EXPECT_EQ(next.App().RecentFiles().Entries(), expected);
}

// An instance that was killed left the counter raised and its lock file
// behind: the next instance is still the first, switches the devices, and
// as the last puts them back and leaves the counter at 0.
TEST_F(StartupTest, AKilledInstanceIsNotCounted) {
    StoreSettings({{"DrvAutoSw", "1"}, {"TmpDir", m_dir.Path()}, {"RealDevice", "Card A"},
                   {"RealDevIn", "Card B"}, {"DrvUsePrfr", "0"}});
    // Opens the same named shared record the application uses before the instance starts, and
    // raises the counter as a killed instance would leave it.
    const HANDLE hMapping =
        CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, MakeObjectName(kMemoryAreaLabel).c_str());
    ASSERT_NE(hMapping, nullptr);
    auto* pRecord = static_cast<SharedRecord*>(MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(pRecord, nullptr);
    pRecord->nInstances = 1;
    std::string dir;
    ASSERT_TRUE(platform::GetRuntimeDir(dir));
    // A leftover lock file in the runtime folder, named like an instance's.
    const std::string deadLock = dir + "/" + MakeObjectName(kProgramInstanceLabel) + ".999999-0.instance";
    vxtest::WriteFileBytes(deadLock, "");

    ASSERT_TRUE(m_first.Start());
    // The leftover count and lock are discounted, so the instance sees itself as the only one.
    EXPECT_EQ(m_first.App().Shared()->nInstances, 1u);
    m_first.App().ExitInstance();
    // Read through the test's own view: exit brings the counter to 0 and removes the leftover lock
    // file.
    EXPECT_EQ(pRecord->nInstances, 0u);
    EXPECT_FALSE(std::filesystem::exists(deadLock));
    const std::vector<std::string> expected = {
        "SetPreferredDevices(Playback through Vocaryx,Record through Vocaryx,1)",
        "SetPreferredDevices(Card A,Card B,0)"};
    EXPECT_EQ(m_first.devices.m_preferred, expected);
    // The test's view and handle are released last, after the instance has closed its own.
    UnmapViewOfFile(pRecord);
    CloseHandle(hMapping);
}
