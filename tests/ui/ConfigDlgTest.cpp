/*
 * Tests the options sheet CConfigDlg against a fake IConfigHost, which plays the device lists,
 * folder and trace-file checks, the current directory and the applying of effects; message boxes
 * are captured by ScopedFakeMessageBoxes. The fixture stores known folders in the registry, and
 * each test drives a sheet over its CSettings with page, click, check, selection and edit events.
 * Results are read from the sheet's working copy (Copy), from the settings reloaded from the
 * registry (Stored), and from the ConfigEffects the host's Apply received. A page is shown with
 * OnPageShown before its controls are used; OnApply checks and saves, and OnClose(true or false)
 * ends the sheet.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "settings/Settings.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "tests/support/TempDir.h"
#include "ui/ConfigDlg.h"

namespace {

// The application and the system as the sheet sees them.
class FakeConfigHost final : public IConfigHost {
public:
    // Hands out the configured lists; setting bListOk to false makes the listing fail.
    bool ListDevices(std::vector<std::string>* pRecording, std::vector<std::string>* pPlayback) override {
        *pRecording = recording;
        *pPlayback = playback;
        return bListOk;
    }
    bool IsWorkFileUsable() override { return bWorkFileUsable; }
    bool CreateTestWorkFile(const std::string& folder) override {
        tested.push_back(folder);
        // Every folder tried is recorded, and any folder whose path contains "bad" fails the
        // test-file creation.
        return folder.find("bad") == std::string::npos;
    }
    // Relative paths get "/home/u/" in front, while empty and absolute paths pass unchanged, which
    // makes the sheet's path expansion visible.
    std::string FullPath(const std::string& path) override { return path.empty() || path[0] == '/' ? path : "/home/u/" + path; }
    std::string CurrentDirectory() override { return currentDir; }
    DWORD SetCurrentDirectory(const std::string& folder) override {
        // A path containing "missing" fails with ERROR_PATH_NOT_FOUND and leaves the current
        // directory as it was.
        if (folder.find("missing") != std::string::npos) return ERROR_PATH_NOT_FOUND;
        currentDir = folder;
        return 0;
    }
    // Refuses only when tracing is on ("1") and the trace file name contains "bad".
    bool CheckTraceFile(CSettings& settings) override { return settings.strRMPIsOn != "1" || settings.strRMPFileName.find("bad") == std::string::npos; }
    // Only counted, so tests can see how often the sheet asked for the removal.
    void RemoveEmptyTraceTestFile() override { ++nTraceRemovals; }
    void Apply(const ConfigEffects& e) override { applied.push_back(e); }

    // Each list holds one entry for the program's own driver among two real devices; the sheet
    // must leave the driver out and number the rest.
    std::vector<std::string> recording{"Record through Vocaryx", "SB Live In", "USB Audio In"};
    std::vector<std::string> playback{"SB Live", "Playback through Vocaryx", "USB Audio"};
    bool bListOk = true;
    bool bWorkFileUsable = true;
    std::string currentDir = "/start";
    std::vector<std::string> tested;
    std::vector<ConfigEffects> applied;
    int nTraceRemovals = 0;
};

class ConfigDlgTest : public testing::Test {
protected:
    // Stores known temporary and default folders, so every test starts from the same registry
    // values that the checks below compare against.
    ConfigDlgTest() {
        m_machineKey.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);
        m_userKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
        m_settings.Load();
        m_settings.strTmpDir = "/tmp";
        m_settings.strDefDir = "/home/u";
        m_settings.Save();
    }
    // Returns the texts of the boxes shown since the last call and clears them, so each check sees
    // only new boxes.
    std::vector<std::string> TakeBoxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
        m_boxes.Host().Clear();
        return texts;
    }
    // The value stored in the registry now, through a fresh load.
    std::string Stored(std::string CSettings::*pText) {
        CRegCache machine, user;
        machine.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);
        user.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
        CSettings fresh(machine, user);
        fresh.Load();
        return fresh.*pText;
    }

    vxtest::TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
    CRegCache m_machineKey;
    CRegCache m_userKey;
    // Declared after the two caches, so they exist before the settings object that is built on
    // them.
    CSettings m_settings{m_machineKey, m_userKey};
    FakeConfigHost m_host;
};

}  // namespace

// The playback setting "USB Audio" is item 2, after "(Auto select)" and "1. SB Live". The
// recording setting names a device no longer listed, so its selection falls back to 0, "(Auto
// select)". With an automatic choice in either list the real-device radio is disabled. The sheet
// opens on the system page because the work file is usable.
TEST_F(ConfigDlgTest, DeviceListsBeginWithAutoSelectLeaveOutTheDriverAndSelectTheSetting) {
    m_settings.strRealDevice = "USB Audio";
    m_settings.strRealDevIn = "Gone Device";
    CConfigDlg dlg(m_settings, m_host);
    EXPECT_EQ(dlg.StartPage(), CConfigDlg::kSystem);
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kSystem));
    EXPECT_EQ(dlg.PlaybackItems(), (std::vector<std::string>{"(Auto select)", "1. SB Live", "2. USB Audio"}));
    EXPECT_EQ(dlg.RecordingItems(), (std::vector<std::string>{"(Auto select)", "1. SB Live In", "2. USB Audio In"}));
    EXPECT_EQ(dlg.PlaybackSelection(), 2);
    EXPECT_EQ(dlg.RecordingSelection(), 0);  // no longer present
    EXPECT_FALSE(dlg.IsEnabled(IDC_CFG_DRV_REAL));
    EXPECT_FALSE(dlg.IsModified());

    // Real devices in both lists enable the second radio, which drops
    // "(Auto select)" and enables "Use preferred devices only".
    dlg.OnSelect(IDC_CFG_RECORDING, 1);
    EXPECT_TRUE(dlg.IsEnabled(IDC_CFG_DRV_REAL));
    EXPECT_FALSE(dlg.IsEnabled(IDC_CFG_USE_PREFERRED));
    // Without "(Auto select)" every index drops by one: playback 2 becomes 1 and recording 1
    // becomes 0. The copy keeps the device name without its "1. " number.
    dlg.OnClick(IDC_CFG_DRV_REAL);
    EXPECT_EQ(dlg.PlaybackItems(), (std::vector<std::string>{"1. SB Live", "2. USB Audio"}));
    EXPECT_EQ(dlg.PlaybackSelection(), 1);
    EXPECT_EQ(dlg.RecordingSelection(), 0);
    EXPECT_TRUE(dlg.IsEnabled(IDC_CFG_USE_PREFERRED));
    EXPECT_EQ(dlg.Copy().strDrvAutoSw, "1");
    EXPECT_EQ(dlg.Copy().strRealDevIn, "SB Live In");
    EXPECT_TRUE(dlg.IsModified());
    // Going back restores "(Auto select)" and shifts both selections up by one again.
    dlg.OnClick(IDC_CFG_DRV_VOCARYX);
    EXPECT_EQ(dlg.PlaybackItems().front(), "(Auto select)");
    EXPECT_EQ(dlg.PlaybackSelection(), 2);
    EXPECT_EQ(dlg.RecordingSelection(), 1);
    // Back to "(Auto select)": the second radio can no longer be chosen.
    dlg.OnSelect(IDC_CFG_PLAYBACK, 0);
    EXPECT_FALSE(dlg.IsEnabled(IDC_CFG_DRV_REAL));
    // A click on the disabled radio changes nothing: the switch reads "0" and the playback device
    // is empty.
    dlg.OnClick(IDC_CFG_DRV_REAL);
    EXPECT_EQ(dlg.Copy().strDrvAutoSw, "0");
    EXPECT_EQ(dlg.Copy().strRealDevice, "");
}

// When the host cannot list the devices, showing the system page fails, which closes the sheet.
TEST_F(ConfigDlgTest, DevicesThatCannotBeListedCloseTheSheet) {
    m_host.bListOk = false;
    CConfigDlg dlg(m_settings, m_host);
    EXPECT_FALSE(dlg.OnPageShown(CConfigDlg::kSystem));
}

// Three boxes are inverted: checking the sounds box stores strSysSounds "0", and unchecking the
// notify or make-stereo box stores "1". The append radio stores strAppendMode "2".
TEST_F(ConfigDlgTest, InvertedBoxesWriteTheirSettingsAndOkAppliesAndSaves) {
    m_settings.strSysSounds = "1";
    CConfigDlg dlg(m_settings, m_host);
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kSystem));
    // Both pages are shown first so that every control used below is filled.
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kOpenSave));
    EXPECT_FALSE(dlg.IsChecked(IDC_CFG_SYS_SOUNDS));
    EXPECT_TRUE(dlg.IsChecked(IDC_CFG_MAKE_STEREO));
    EXPECT_TRUE(dlg.IsChecked(IDC_CFG_NOTIFY));
    dlg.OnCheck(IDC_CFG_SYS_SOUNDS, TRUE);
    dlg.OnCheck(IDC_CFG_NOTIFY, FALSE);
    dlg.OnCheck(IDC_CFG_MAKE_STEREO, FALSE);
    dlg.OnClick(IDC_CFG_APPEND);
    EXPECT_EQ(m_settings.strSysSounds, "1");  // nothing before OK
    ASSERT_TRUE(dlg.OnApply());
    dlg.OnClose(true);
    EXPECT_EQ(Stored(&CSettings::strSysSounds), "0");
    EXPECT_EQ(Stored(&CSettings::strNotifyOff), "1");
    EXPECT_EQ(Stored(&CSettings::strMakeStereo), "1");
    EXPECT_EQ(Stored(&CSettings::strAppendMode), "2");
    // Applying reports turning off system sounds and telling about stereo, and asks for no
    // priority change, driver notice or work-file takeover.
    ASSERT_EQ(m_host.applied.size(), 1u);
    const ConfigEffects& e = m_host.applied[0];
    EXPECT_TRUE(e.bSystemSoundsOff);
    EXPECT_TRUE(e.bTellStereo);
    EXPECT_FALSE(e.bSetPriority);
    EXPECT_FALSE(e.bNotifyDriver);
    EXPECT_FALSE(e.bTakeOverWorkFile);
    EXPECT_FALSE(dlg.IsModified());
    // One request to remove the empty trace test file came from applying and closing.
    EXPECT_EQ(m_host.nTraceRemovals, 1);
}

// Leaving the page makes the new default folder current at once. Closing without OK goes back to
// the starting directory, saves nothing and applies nothing.
TEST_F(ConfigDlgTest, CancelKeepsTheSettingsAndTheStartDirectory) {
    CConfigDlg dlg(m_settings, m_host);
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kOpenSave));
    dlg.OnEditChange(IDC_CFG_DEF_DIR, "/elsewhere");
    EXPECT_TRUE(dlg.OnLeavePage(CConfigDlg::kOpenSave));
    EXPECT_EQ(m_host.currentDir, "/elsewhere");
    dlg.OnClose(false);
    EXPECT_EQ(m_host.currentDir, "/start");
    EXPECT_EQ(Stored(&CSettings::strDefDir), "/home/u");
    EXPECT_TRUE(m_host.applied.empty());
}

// The sheet stays open while a folder fails: OnApply returns false and FailedPage says which page
// to show.
TEST_F(ConfigDlgTest, FolderChecksKeepTheSheetOpenUntilCorrected) {
    CConfigDlg dlg(m_settings, m_host);
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kOpenSave));
    EXPECT_TRUE(dlg.IsEnabled(IDC_CFG_DEF_DIR));
    dlg.OnEditChange(IDC_CFG_TMP_DIR, "bad-folder");
    EXPECT_FALSE(dlg.OnApply());
    EXPECT_EQ(dlg.FailedPage(), CConfigDlg::kOpenSave);
    // The entered folder was expanded through FullPath and written back into the field before its
    // test failed.
    EXPECT_EQ(dlg.Text(IDC_CFG_TMP_DIR), "/home/u/bad-folder");  // expanded
    EXPECT_EQ(Stored(&CSettings::strTmpDir), "/tmp");
    dlg.OnEditChange(IDC_CFG_TMP_DIR, "/var/tmp");
    dlg.OnEditChange(IDC_CFG_DEF_DIR, "/missing");
    EXPECT_FALSE(dlg.OnApply());
    // Only one box was recorded since the sheet opened, so the failed temporary-folder test showed
    // none. The default folder's box gives the system error number and its text.
    EXPECT_EQ(TakeBoxes(), (std::vector<std::string>{"Default Open/SaveAs folder \"/missing\" is invalid. System error 3 (" +
                                                      FormatMessage(ERROR_PATH_NOT_FOUND) + ")"}));
    // "Last used folder" does not test the default folder.
    dlg.OnClick(IDC_CFG_LAST_USED);
    // With the last-used choice the default-folder field is disabled and is not tested, so OnApply
    // now succeeds.
    EXPECT_FALSE(dlg.IsEnabled(IDC_CFG_DEF_DIR));
    ASSERT_TRUE(dlg.OnApply());
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(Stored(&CSettings::strTmpDir), "/var/tmp");
    // The folder that passed is not tested again.
    EXPECT_EQ(m_host.tested, (std::vector<std::string>{"/home/u/bad-folder", "/var/tmp"}));
    // After OK the current directory is still the starting one.
    EXPECT_EQ(m_host.currentDir, "/start");
}

// An unusable work file opens the sheet on the open/save page. The new temporary folder is tested
// once, although both leaving the page and OnApply ran, and the applied effects ask to take over
// the test work file.
TEST_F(ConfigDlgTest, UnusableWorkFileOpensOnOpenSaveAndTakesOverTheTestWorkFile) {
    m_host.bWorkFileUsable = false;
    CConfigDlg dlg(m_settings, m_host);
    EXPECT_EQ(dlg.StartPage(), CConfigDlg::kOpenSave);
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kOpenSave));
    dlg.OnEditChange(IDC_CFG_TMP_DIR, "/var/tmp");
    ASSERT_TRUE(dlg.OnLeavePage(CConfigDlg::kOpenSave));
    ASSERT_TRUE(dlg.OnApply());
    ASSERT_EQ(m_host.applied.size(), 1u);
    EXPECT_TRUE(m_host.applied[0].bTakeOverWorkFile);
    EXPECT_EQ(m_host.tested.size(), 1u);
}

// Unchecking the trace clears the file name in the working copy but keeps it in strRMPNameSave,
// from which checking again restores it. After this round trip the sheet counts as unmodified.
TEST_F(ConfigDlgTest, TraceBoxKeepsTheNameAndTheCheckCanRefuse) {
    m_settings.strRMPIsOn = "1";
    m_settings.strRMPNameSave = "/logs/trace.txt";
    m_settings.strRMPFileName = "/logs/trace.txt";
    CConfigDlg dlg(m_settings, m_host);
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kDebug));
    EXPECT_TRUE(dlg.IsEnabled(IDC_CFG_TRACE_FILE));
    dlg.OnCheck(IDC_CFG_TRACE, FALSE);
    EXPECT_EQ(dlg.Copy().strRMPIsOn, "0");
    EXPECT_EQ(dlg.Copy().strRMPFileName, "");
    EXPECT_EQ(dlg.Copy().strRMPNameSave, "/logs/trace.txt");
    EXPECT_FALSE(dlg.IsEnabled(IDC_CFG_TRACE_BROWSE));
    dlg.OnCheck(IDC_CFG_TRACE, TRUE);
    EXPECT_EQ(dlg.Copy().strRMPFileName, "/logs/trace.txt");
    EXPECT_FALSE(dlg.IsModified());

    // A browsed name that the host's trace check refuses keeps the page from being left and the
    // sheet from being applied.
    dlg.OnBrowsed(IDC_CFG_TRACE_BROWSE, "/logs/bad.txt");
    EXPECT_FALSE(dlg.OnLeavePage(CConfigDlg::kDebug));
    EXPECT_FALSE(dlg.OnApply());
    EXPECT_EQ(dlg.FailedPage(), CConfigDlg::kDebug);
    dlg.OnEditChange(IDC_CFG_TRACE_FILE, "new.txt");
    // A relative name is stored expanded. A changed trace file asks to restart the trace and to
    // notify the driver.
    ASSERT_TRUE(dlg.OnApply());
    EXPECT_EQ(Stored(&CSettings::strRMPFileName), "/home/u/new.txt");
    ASSERT_EQ(m_host.applied.size(), 1u);
    EXPECT_TRUE(m_host.applied[0].bRestartTrace);
    EXPECT_TRUE(m_host.applied[0].bNotifyDriver);
    dlg.OnEditChange(IDC_CFG_TRACE_FILE, "");
    // With the field empty, browsing starts from a default file name.
    EXPECT_EQ(dlg.BrowseStart(IDC_CFG_TRACE_BROWSE), "VXDrvTrc.txt");
}

// Even with nothing changed, OK calls the host's Apply once, with every effect flag false and no
// box shown.
TEST_F(ConfigDlgTest, OkWithoutChangesNotifiesNobody) {
    CConfigDlg dlg(m_settings, m_host);
    ASSERT_TRUE(dlg.OnPageShown(CConfigDlg::kSystem));
    ASSERT_TRUE(dlg.OnApply());
    ASSERT_EQ(m_host.applied.size(), 1u);
    const ConfigEffects& e = m_host.applied[0];
    EXPECT_FALSE(e.bNotifyDriver || e.bSetPriority || e.bTellStereo || e.bRestartTrace || e.bTakeOverWorkFile);
    EXPECT_TRUE(TakeBoxes().empty());
}
