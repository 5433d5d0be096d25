// The preferred devices: the check before a recording through the driver,
// the Sound Mapper key's values, and the control panel's steps to the
// "Sound devices" dialog. A private registry; no sound server is reachable
// (one is started where a test needs it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/ControlPanel.h"
#include "app/PreferredDevices.h"
#include "app/SoundDevicesDlg.h"
#include "tests/app/AppFakes.h"
#include "contract/DriverMessages.h"
#include "platform/audio/WaveAudio.h"
#include "platform/audio/testing/FakeWaveBackend.h"
#include "platform/registry/Registry.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "tests/app/SoundRegistry.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "tests/support/TempDir.h"

namespace {

using vxtest::ReadUser;
using vxtest::SetUserNumber;
using vxtest::SetUserText;

// The key's path as a std::string, so it can be passed to the vxtest registry helpers.
const std::string kMapper = kSoundMapperKey;

// Builds the exact text a failed check must show last: the IDS_SET_PREFERRED_DEVICES string filled
// with the driver's output name first and its input name second.
std::string Message61229() {
    return StrPrintf(LoadString(IDS_SET_PREFERRED_DEVICES).c_str(), kDriverOutputDeviceName, kDriverInputDeviceName);
}

// A panel module that logs the protocol and answers as told.
class CLoggingPanels final : public IControlPanels {
public:
    // Logs the module asked for. With m_bNoModule set it reports ERROR_MOD_NOT_FOUND and returns
    // 0, which the "NoModule" case expects to see as error 126. Otherwise it returns the nonzero
    // handle 7, which the code under test only passes back.
    HMODULE LoadLibrary(const std::string& module, DWORD* pdwError) override {
        m_log.push_back("LoadLibrary(" + module + ")");
        if (m_bNoModule) {
            *pdwError = ERROR_MOD_NOT_FOUND;
            return 0;
        }
        return 7;
    }
    // With m_bNoEntry set it reports ERROR_PROC_NOT_FOUND (error 127) and returns an empty
    // function. Otherwise it returns an applet that logs each message as owner, message and
    // lParam1, so the order of the steps can be compared as text.
    APPLET_PROC GetProcAddress(HMODULE, const std::string& entry, DWORD* pdwError) override {
        m_log.push_back("GetProcAddress(" + entry + ")");
        if (m_bNoEntry) {
            *pdwError = ERROR_PROC_NOT_FOUND;
            return {};
        }
        return [this](HWND hOwner, UINT uMsg, LPARAM lParam1, LPARAM lParam2) -> LONG {
            m_log.push_back("CPlApplet(" + std::to_string(hOwner) + "," + std::to_string(uMsg) + "," +
                            std::to_string(lParam1) + ")");
            // CPL_INIT succeeds while m_nInit is nonzero; the "InitRefused" case sets it to 0.
            if (uMsg == CPL_INIT) return m_nInit;
            if (uMsg == CPL_INQUIRE) {
                // The caller must pass a CPLINFO of its own in lParam2. The 99 stored here must
                // come back as lParam2 of CPL_DBLCLK and CPL_STOP, which is what the "data 99"
                // entries check.
                reinterpret_cast<CPLINFO*>(lParam2)->lData = 99;
                return m_nInquire;
            }
            if (uMsg == CPL_DBLCLK || uMsg == CPL_STOP) m_log.push_back("data " + std::to_string(lParam2));
            return 0;
        };
    }
    void FreeLibrary(HMODULE) override { m_log.push_back("FreeLibrary"); }

    // Every call in order, the applet's messages included; an empty log means the panel module was
    // never loaded.
    std::vector<std::string> m_log;
    bool m_bNoModule = false;
    bool m_bNoEntry = false;
    // Returned for CPL_INIT: nonzero accepts.
    LONG m_nInit = 1;
    // Returned for CPL_INQUIRE: 0 accepts, and the "InquireRefused" case sets 1.
    LONG m_nInquire = 0;
};

class PreferredDevicesTest : public testing::Test {
protected:
    PreferredDevicesTest() {
        // Nothing here may reach the user's own sound server.
        if (const char* psz = std::getenv("PULSE_SERVER")) m_oldServer = psz;
        ::setenv("PULSE_SERVER", m_dir.File("no-server").c_str(), 1);
    }
    // Clears the wave mapper's preferred output (false) and input (true) as well, so a choice made
    // by SetPreferredDevices cannot carry over into the next test.
    ~PreferredDevicesTest() override {
        if (m_oldServer) {
            ::setenv("PULSE_SERVER", m_oldServer->c_str(), 1);
        } else {
            ::unsetenv("PULSE_SERVER");
        }
        platform::SetPreferredWaveDevice(false, "");
        platform::SetPreferredWaveDevice(true, "");
    }
    // The texts of the message boxes the fake host recorded, in the order they were shown.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
        return texts;
    }

    vxtest::TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
    CLoggingPanels m_panels;
    // Holds the address of m_panels, so m_panels must be declared above it and be built first.
    CPreferredDevices m_preferred{&m_panels};
    std::optional<std::string> m_oldServer;
};

struct CheckCase {
    const char* pszName;
    // Which directions the job uses; only the Sound Mapper value for a used direction is checked.
    BOOL bInput, bOutput;
    // Values of the Sound Mapper key; a null text leaves the value out.
    const char* pszPlayback;
    const char* pszRecord;
    // REG_DWORD stores the number 1 in place of pszRecord; any other type writes pszRecord as text
    // of that type.
    DWORD dwRecordType;
    BOOL bExpected;
    // The error report before message 61229, if any.
    const char* pszReport;
};

class PreferredCheckTest : public PreferredDevicesTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(PreferredCheckTest, PassesOrShowsWhatToChoose) {
    const CheckCase& c = GetParam();
    vxtest::CreateUserKey(kMapper);
    if (c.pszPlayback) SetUserText(kMapper, "Playback", c.pszPlayback);
    if (c.pszRecord) {
        if (c.dwRecordType == REG_DWORD) {
            SetUserNumber(kMapper, "Record", 1);
        } else {
            SetUserText(kMapper, "Record", c.pszRecord, c.dwRecordType);
        }
    }
    // FALSE as the third argument lets a failed check open the panel.
    EXPECT_EQ(m_preferred.CheckPreferredDevices(c.bInput, c.bOutput, FALSE), c.bExpected);
    const std::vector<std::string> boxes = Boxes();
    // A passing check shows nothing and never loads the panel module.
    if (c.bExpected) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(m_panels.m_log.empty());
        return;
    }
    // A failure shows one box, or two when an error report comes before the message.
    ASSERT_EQ(boxes.size(), c.pszReport ? 2u : 1u);
    if (c.pszReport) {
        EXPECT_NE(boxes[0].find(c.pszReport), std::string::npos) << boxes[0];
    }
    EXPECT_EQ(boxes.back(), Message61229());
    // Because the panel may open, a failure goes on to load MmSys.cpl.
    ASSERT_FALSE(m_panels.m_log.empty());
    EXPECT_EQ(m_panels.m_log.front(), "LoadLibrary(MmSys.cpl)");
}

const char* const kDrvOut = kDriverOutputDeviceName;
const char* const kDrvIn = kDriverInputDeviceName;

// Only exact REG_SZ text passes. REG_EXPAND_SZ or a number fails, and so do names that differ only
// in case, all without a report. A missing Record value adds a report naming the failed registry
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferredCheckTest,
    testing::Values(
        CheckCase{"OnlyPlayedSoundAndPlaybackRight", FALSE, TRUE, kDrvOut, "Card A", REG_SZ, TRUE, nullptr},
        CheckCase{"BothRight", TRUE, TRUE, kDrvOut, kDrvIn, REG_SZ, TRUE, nullptr},
        CheckCase{"OnlyCapturedSoundAndRecordRight", TRUE, FALSE, "Card A", kDrvIn, REG_SZ, TRUE, nullptr},
        CheckCase{"RecordOfTheWrongKind", TRUE, TRUE, kDrvOut, "", REG_DWORD, FALSE, nullptr},
        CheckCase{"RecordAsTextWithReferences", TRUE, FALSE, kDrvOut, kDrvIn, REG_EXPAND_SZ, FALSE, nullptr},
        CheckCase{"PlaybackNamesACard", FALSE, TRUE, "Card A", kDrvIn, REG_SZ, FALSE, nullptr},
        CheckCase{"NamesDifferInCase", FALSE, TRUE, "playback through vocaryx", kDrvIn, REG_SZ, FALSE, nullptr},
        CheckCase{"RecordMissing", TRUE, TRUE, kDrvOut, nullptr, REG_SZ, FALSE,
                  "\"RegQueryValueEx(HKEY_CURRENT_USER\\Software\\Microsoft\\Multimedia\\Sound Mapper, Record)\""}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.pszName); });

// With no Sound Mapper key at all, the check fails with only the message and no error report,
// unlike a missing Record value under an existing key.
TEST_F(PreferredDevicesTest, AMachineWhereNothingChoseDevicesIsToldWhatToChoose) {
    EXPECT_FALSE(m_preferred.CheckPreferredDevices(TRUE, TRUE, FALSE));
    EXPECT_EQ(Boxes(), std::vector<std::string>{Message61229()});
    EXPECT_FALSE(m_panels.m_log.empty());
}

// TRUE as the third argument still shows the message, but the panel module is never loaded.
TEST_F(PreferredDevicesTest, AJobIsToldButThePanelStaysClosed) {
    SetUserText(kMapper, "Playback", "Card A");
    EXPECT_FALSE(m_preferred.CheckPreferredDevices(FALSE, TRUE, TRUE));
    EXPECT_EQ(Boxes(), std::vector<std::string>{Message61229()});
    EXPECT_TRUE(m_panels.m_log.empty());
}

// Playback, Record and an existing UserRecord are all overwritten; UserPlayback is not created;
// PreferredOnly is a DWORD taken from the third argument.
TEST_F(PreferredDevicesTest, SettingWritesTheKeyAndCreatesNoUserValues) {
    SetUserText(kMapper, "Playback", "Card A");
    SetUserText(kMapper, "UserRecord", "Card B");
    m_preferred.SetPreferredDevices(kDrvOut, kDrvIn, TRUE);

    EXPECT_EQ(ReadUser(kMapper, "Playback").text, kDrvOut);
    EXPECT_EQ(ReadUser(kMapper, "Record").text, kDrvIn);
    EXPECT_EQ(ReadUser(kMapper, "UserRecord").text, kDrvIn);
    EXPECT_EQ(ReadUser(kMapper, "UserPlayback").nResult, ERROR_FILE_NOT_FOUND);
    const vxtest::ReadValue only = ReadUser(kMapper, "PreferredOnly");
    EXPECT_EQ(only.dwType, REG_DWORD);
    EXPECT_EQ(only.dwValue, 1u);
    // The wave mapper opens what was chosen.
    EXPECT_EQ(platform::GetPreferredWaveDevice(false), kDrvOut);
    EXPECT_EQ(platform::GetPreferredWaveDevice(true), kDrvIn);
    EXPECT_TRUE(m_preferred.CheckPreferredDevices(TRUE, TRUE, FALSE));

    // An empty record name is written as empty text and clears the wave mapper's input preference;
    // FALSE gives PreferredOnly 0.
    m_preferred.SetPreferredDevices("Card A", "", FALSE);
    EXPECT_EQ(ReadUser(kMapper, "Playback").text, "Card A");
    EXPECT_EQ(ReadUser(kMapper, "Record").text, "");
    EXPECT_EQ(ReadUser(kMapper, "PreferredOnly").dwValue, 0u);
    EXPECT_EQ(platform::GetPreferredWaveDevice(true), "");
    EXPECT_TRUE(Boxes().empty());

    // After the output preference is cleared, LoadPreferredWaveDevices restores it from the key's
    // Playback value.
    platform::SetPreferredWaveDevice(false, "");
    LoadPreferredWaveDevices();
    EXPECT_EQ(platform::GetPreferredWaveDevice(false), "Card A");
}

// The applet receives CPL_INIT (1), CPL_INQUIRE (3), CPL_DBLCLK (5), CPL_STOP (6) and CPL_EXIT
// (7), with owner 31 each time. The lData from CPL_INQUIRE goes back with DBLCLK and STOP, and the
// module is freed last.
TEST_F(PreferredDevicesTest, PanelRunsTheAppletsStepsInOrder) {
    m_preferred.OpenMultimediaPanel(31);
    const std::vector<std::string> expected = {
        "LoadLibrary(MmSys.cpl)", "GetProcAddress(CPlApplet)", "CPlApplet(31,1,0)", "CPlApplet(31,3,0)",
        "CPlApplet(31,5,0)",      "data 99",                   "CPlApplet(31,6,0)", "data 99",
        "CPlApplet(31,7,0)",      "FreeLibrary"};
    EXPECT_EQ(m_panels.m_log, expected);
    EXPECT_TRUE(Boxes().empty());
}

struct PanelFailure {
    const char* pszName;
    // Sets one failure switch on the fake before the panel opens.
    void (*arrange)(CLoggingPanels&);
    const char* pszReport;
    // The full call log expected, which shows when FreeLibrary is called.
    std::vector<std::string> log;
};

class PanelFailureTest : public PreferredDevicesTest, public testing::WithParamInterface<PanelFailure> {};

// Whichever step fails, exactly one box names that step and its error code.
TEST_P(PanelFailureTest, ReportsTheStepAndUnloads) {
    const PanelFailure& c = GetParam();
    c.arrange(m_panels);
    m_preferred.OpenMultimediaPanel(31);
    EXPECT_EQ(m_panels.m_log, c.log);
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.pszReport), std::string::npos) << boxes[0];
}

// Nothing is freed when nothing loaded. A refused CPL_INIT unloads without CPL_EXIT, but a refused
// CPL_INQUIRE sends CPL_EXIT first. Both applet cases report error 1.
INSTANTIATE_TEST_SUITE_P(
    Steps, PanelFailureTest,
    testing::Values(
        PanelFailure{"NoModule", [](CLoggingPanels& p) { p.m_bNoModule = true; },
                     "error 126 in the \"LoadLibrary(MmSys.cpl)\" function", {"LoadLibrary(MmSys.cpl)"}},
        PanelFailure{"NoEntry", [](CLoggingPanels& p) { p.m_bNoEntry = true; },
                     "error 127 in the \"GetProcAddress(MmSys.cpl,CPlApplet)\" function",
                     {"LoadLibrary(MmSys.cpl)", "GetProcAddress(CPlApplet)", "FreeLibrary"}},
        PanelFailure{"InitRefused", [](CLoggingPanels& p) { p.m_nInit = 0; },
                     "error 1 in the \"MmSys.cpl.CPlApplet(CPL_INIT)\" function",
                     {"LoadLibrary(MmSys.cpl)", "GetProcAddress(CPlApplet)", "CPlApplet(31,1,0)", "FreeLibrary"}},
        PanelFailure{"InquireRefused", [](CLoggingPanels& p) { p.m_nInquire = 1; },
                     "error 1 in the \"MmSys.cpl.CPlApplet(CPL_INQUIRE)\" function",
                     {"LoadLibrary(MmSys.cpl)", "GetProcAddress(CPlApplet)", "CPlApplet(31,1,0)",
                      "CPlApplet(31,3,0)", "CPlApplet(31,7,0)", "FreeLibrary"}}),
    [](const testing::TestParamInfo<PanelFailure>& info) { return std::string(info.param.pszName); });

// The program's own panel: the dialog lists the devices and makes the
// chosen ones preferred.
TEST_F(PreferredDevicesTest, SoundDevicesDialogChoosesFromTheDeviceList) {
    // The fake backend lists Card A and Card B for playback and only Card B for recording.
    platform::CFakeWaveBackend backend;
    platform::WaveDeviceInfo card;
    card.strName = "Card A";
    platform::WaveDeviceInfo other = card;
    other.strName = "Card B";
    backend.SetDevices(false, {card, other});
    backend.SetDevices(true, {other});
    platform::CScopedWaveBackend installed(&backend);
    SetUserText(kMapper, "Playback", "Card A");

    // Built without panel modules, this instance runs the program's own dialog through the host
    // when OpenMultimediaPanel is called, and loads no applet.
    CPreferredDevices preferred;
    std::vector<std::string> shown;
    vxtest::CTestHost host;
    // Without this the dialog only reports that it needs a display, as the next test shows.
    host.m_bDisplay = true;
    // Stands in for the user. It records the playback list and the current choice (Card A, read
    // from the key), picks Card B for both directions, then tries an index outside the record
    // list.
    host.m_runModal = [&shown](CDialogController& controller) {
        auto& dlg = dynamic_cast<CSoundDevicesDlg&>(controller);
        shown = dlg.m_playbackDevices;
        shown.push_back(dlg.m_strPlayback);
        dlg.SelectPlayback(1);
        dlg.SelectRecord(0);
        dlg.SelectRecord(5);  // outside the list: the choice stays
        return IDOK;
    };
    CScopedHostServices installedHost(host);
    preferred.OpenMultimediaPanel(0);
    // The list holds two entries, followed by the current choice "Card A".
    EXPECT_EQ(shown, (std::vector<std::string>{"Card A", "Card B", "Card A"}));
    EXPECT_EQ(ReadUser(kMapper, "Playback").text, "Card B");
    EXPECT_EQ(ReadUser(kMapper, "Record").text, "Card B");
    EXPECT_TRUE(host.BoxTexts().empty());

    // Cancelled: nothing changes.
    host.m_runModal = [](CDialogController& controller) {
        dynamic_cast<CSoundDevicesDlg&>(controller).SelectPlayback(0);
        return IDCANCEL;
    };
    // IDCANCEL discards the selection made inside the dialog, so the key keeps Card B.
    preferred.OpenMultimediaPanel(0);
    EXPECT_EQ(ReadUser(kMapper, "Playback").text, "Card B");
}

TEST_F(PreferredDevicesTest, WithoutADisplayTheDialogSaysSo) {
    // No host with a display is installed, so the fake message boxes receive the notice and the
    // key stays as it was.
    CPreferredDevices preferred;
    SetUserText(kMapper, "Playback", "Card A");
    preferred.OpenMultimediaPanel(0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The \"Sound devices\" window needs a display."});
    EXPECT_EQ(ReadUser(kMapper, "Playback").text, "Card A");
}

}  // namespace
