// The option dialogs as the application runs them: the settings sheet's
// apply step (the work file taken over without a restart, Cancel storing
// nothing), the trace file check, and the recording source's OK.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppConfigHost.h"
#include "app/CommandIds.h"
#include "app/VocaryxApp.h"
#include "app/VocaryxView.h"
#include "platform/audio/testing/FakeWaveBackend.h"
#include "tests/app/AppFakes.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"
#include "ui/ConfigDlg.h"
#include "ui/RcdSrcParmDlg.h"

namespace {

class OptionDialogsTest : public testing::Test {
protected:
    // m_installed is declared after m_app and m_app after m_installedBackend, so the fake sound
    // backend is installed before the application is built, and the host services are installed
    // only once m_app.host exists; reordering these fields would hand an unbuilt object to its
    // user.
    OptionDialogsTest() : m_installed(m_app.host) {
        m_app.system.m_currentDir = m_dir.Path();
        platform::WaveDeviceInfo card;
        card.strName = "Card A";
        // The same single card is listed for both values of the first argument, so every device
        // list the application asks the fake for holds just "Card A".
        m_backend.SetDevices(false, {card});
        m_backend.SetDevices(true, {card});
    }
    // Each name must already be known to the settings, since the result of Find is dereferenced
    // with no check; the values are saved before the application starts so that it reads them as
    // its stored state.
    void StoreSettings(const std::vector<std::pair<std::string, std::string>>& values) {
        vxtest::CStoredSettings stored;
        for (const auto& [name, value] : values) *stored.settings.Find(name) = value;
        stored.settings.Save();
    }
    // A fresh store is loaded from disk, so this reports what was actually saved rather than the
    // application's copy in memory.
    std::string Stored(const std::string& name) {
        vxtest::CStoredSettings stored;
        stored.settings.Load();
        return *stored.settings.Find(name);
    }

    vxtest::Watchdog m_watchdog;
    vxtest::TempDir m_dir;
    vxtest::CallLog m_log;
    platform::CFakeWaveBackend m_backend;
    platform::CScopedWaveBackend m_installedBackend{&m_backend};
    vxtest::CAppUnderTest m_app{m_log};
    CScopedHostServices m_installed;
};

// A work file that could not be made at start-up is made usable by the
// sheet, with or without the driver: the sheet opens on "Open/save", and
// the folder that passes its test hands its files to the application.
TEST_F(OptionDialogsTest, AGoodTemporaryFolderMakesTheWorkFileUsableWithoutARestart) {
    // Each pass builds its own application but shares the fixture's log and folder, so both passes
    // must leave the folder fit for the next.
    for (bool bDriver : {true, false}) {
        SCOPED_TRACE(bDriver ? "driver" : "no driver");
        vxtest::CAppUnderTest app(m_log);
        app.system.m_currentDir = m_dir.Path();
        // Without the driver's device the program runs on the sound card alone.
        if (!bDriver) app.devices.m_devices = {vxtest::kRealDevice};
        CScopedHostServices installed(app.host);
        // Pointing the stored folder at a path that does not exist is what makes the work file
        // unusable when the application starts.
        StoreSettings({{"TmpDir", m_dir.Path() + "/missing"}});
        ASSERT_TRUE(app.Start()) << testing::PrintToString(app.host.BoxTexts());
        ASSERT_FALSE(app.App().WorkFile().IsUsable());
        EXPECT_EQ(app.App().IsDriverUsable(), bDriver);

        // A different folder for each pass keeps the second pass from finding the first pass's
        // work files.
        const std::string good = m_dir.Path() + (bDriver ? "/with" : "/without");
        std::filesystem::create_directory(good);
        CConfigDlg::Page start = CConfigDlg::kSystem;
        // The modal runner stands in for the user: it shows the page the sheet chose, types the
        // new folder, applies and closes with OK. The start page is written back through the
        // reference capture so that it can be checked after the command returns.
        app.host.m_runModal = [&](CDialogController& controller) {
            auto& dlg = dynamic_cast<CConfigDlg&>(controller);
            start = dlg.StartPage();
            EXPECT_TRUE(dlg.OnPageShown(start));
            dlg.OnEditChange(IDC_CFG_TMP_DIR, good);
            EXPECT_TRUE(dlg.OnApply());
            dlg.OnClose(true);
            return IDOK;
        };
        app.App().View()->OnCommand(ID_SETTINGS);
        EXPECT_EQ(start, CConfigDlg::kOpenSave);
        EXPECT_TRUE(app.App().WorkFile().IsUsable());
        EXPECT_EQ(app.App().Settings().strTmpDir, good);
        EXPECT_EQ(Stored("TmpDir"), good);
        // The files are the work file's now, in the new folder.
        EXPECT_EQ(std::filesystem::path(app.App().WorkFile().GetFilePath()).parent_path(), good);
        // The application is shut down inside the pass, before it leaves scope and before the next
        // pass starts.
        app.App().ExitInstance();
    }
}

TEST_F(OptionDialogsTest, CancelStoresNothingAndOkStoresTheChange) {
    StoreSettings({{"TmpDir", m_dir.Path()}, {"HighPriority", "0"}});
    ASSERT_TRUE(m_app.Start());
    // Builds one user script per answer; on Cancel OnApply is never called, so the ticked box must
    // not reach the settings or the store.
    const auto tickPriority = [](int nAnswer) {
        return [nAnswer](CDialogController& controller) {
            auto& dlg = dynamic_cast<CConfigDlg&>(controller);
            EXPECT_TRUE(dlg.OnPageShown(CConfigDlg::kSystem));
            // The playback list is expected to open with the automatic choice as its first item.
            EXPECT_EQ(dlg.PlaybackItems().front(), kAutoSelect);
            dlg.OnCheck(IDC_CFG_HIGH_PRIORITY, TRUE);
            if (nAnswer == IDOK) {
                EXPECT_TRUE(dlg.OnApply());
            }
            dlg.OnClose(nAnswer == IDOK);
            return nAnswer;
        };
    };
    m_app.host.m_runModal = tickPriority(IDCANCEL);
    m_app.App().View()->OnCommand(ID_SETTINGS);
    EXPECT_EQ(m_app.App().Settings().strHighPriority, "0");
    EXPECT_EQ(Stored("HighPriority"), "0");

    m_app.host.m_runModal = tickPriority(IDOK);
    m_app.App().View()->OnCommand(ID_SETTINGS);
    EXPECT_EQ(m_app.App().Settings().strHighPriority, "1");
    EXPECT_EQ(Stored("HighPriority"), "1");
    // No message box may appear on either pass.
    EXPECT_TRUE(m_app.host.BoxTexts().empty());
}

// One row of the trace check: whether tracing is on, the file name relative to the test folder,
// the expected result and the expected box.
struct TraceCase {
    const char* pszName;
    const char* pszIsOn;
    const char* pszFile;  // under the test's folder
    bool bPasses;
    const char* pszBox;  // the start of the box shown, or empty
};

class TraceCheckTest : public OptionDialogsTest, public testing::WithParamInterface<TraceCase> {};

TEST_P(TraceCheckTest, NamesAreCheckedAndAnEmptyTestFileGoes) {
    const TraceCase& c = GetParam();
    StoreSettings({{"TmpDir", m_dir.Path()}});
    ASSERT_TRUE(m_app.Start());
    const std::string path = m_dir.Path() + c.pszFile;
    CSettings settings(m_app.App().Settings());
    settings.strRMPIsOn = c.pszIsOn;
    settings.strRMPFileName = path;
    {
        CAppConfigHost host(m_app.App());
        EXPECT_EQ(host.CheckTraceFile(settings), c.bPasses);
        const auto boxes = m_app.host.BoxTexts();
        // An empty prefix means that no box is expected at all.
        if (*c.pszBox == '\0') {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            // rfind with position 0 only matches at the start, so this checks that the box text
            // begins with the expected prefix.
            EXPECT_EQ(boxes[0].rfind(c.pszBox, 0), 0u) << boxes[0];
        }
        // A file should remain only when the check passed with tracing on: Off passes with no
        // file, NewFile passes and creates one, MissingFolder fails and creates none.
        EXPECT_EQ(std::filesystem::exists(path), c.bPasses && std::string(c.pszIsOn) == "1");
        host.RemoveEmptyTraceTestFile();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Each case is named after its first field, so the test names read Off, NewFile and MissingFolder.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceCheckTest,
    testing::Values(TraceCase{"Off", "0", "/trace.txt", true, ""},
                    TraceCase{"NewFile", "1", "/trace.txt", true, ""},
                    TraceCase{"MissingFolder", "1", "/missing/trace.txt", false,
                              "Unable to create debugging trace file"}),
    [](const testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.pszName); });

// Unlike NewFile, the file exists before the check, so the removal that deletes an empty test file
// must leave this one in place.
TEST_F(OptionDialogsTest, ATraceFileTheUserHadIsKeptEvenWhenEmpty) {
    StoreSettings({{"TmpDir", m_dir.Path()}});
    ASSERT_TRUE(m_app.Start());
    const std::string path = m_dir.Path() + "/mine.txt";
    std::ofstream(path).close();
    CSettings settings(m_app.App().Settings());
    settings.strRMPIsOn = "1";
    settings.strRMPFileName = path;
    CAppConfigHost host(m_app.App());
    EXPECT_TRUE(host.CheckTraceFile(settings));
    host.RemoveEmptyTraceTestFile();
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(OptionDialogsTest, RecordingSourceOkStoresTheParametersAndCancelDoesNot) {
    StoreSettings({{"TmpDir", m_dir.Path()}});
    ASSERT_TRUE(m_app.Start());
    const std::string before = m_app.App().Settings().strRcdSrcParm;
    // The script chooses the software source, ticks output and unticks input, then answers with
    // the given button.
    const auto untickInput = [](int nAnswer) {
        return [nAnswer](CDialogController& controller) {
            auto& dlg = dynamic_cast<CRcdSrcParmDlg&>(controller);
            dlg.OnClick(IDC_RCD_SOFTWARE);
            dlg.OnCheck(IDC_RCD_OUTPUT, TRUE);
            dlg.OnCheck(IDC_RCD_INPUT, FALSE);
            return nAnswer;
        };
    };
    m_app.host.m_runModal = untickInput(IDCANCEL);
    m_app.App().View()->OnCommand(ID_RCD_SRC_PARAMS);
    EXPECT_EQ(m_app.App().Settings().strRcdSrcParm, before);
    EXPECT_EQ(Stored("RcdSrcParm"), before);

    m_app.host.m_runModal = untickInput(IDOK);
    m_app.App().View()->OnCommand(IDC_RCD_SRC_PARAMS);
    // After OK the view's parameters match the script: input off, output on.
    const RcdSrcParams& params = m_app.App().View()->m_rcdSrcParams;
    EXPECT_FALSE(params.bInput);
    EXPECT_TRUE(params.bOutput);
    EXPECT_NE(m_app.App().Settings().strRcdSrcParm, before);
    EXPECT_EQ(Stored("RcdSrcParm"), m_app.App().Settings().strRcdSrcParm);
    // The recording source's full text must match the stored parameter string.
    EXPECT_EQ(m_app.App().RecordingSource().FullText(), m_app.App().Settings().strRcdSrcParm);
}

}  // namespace
