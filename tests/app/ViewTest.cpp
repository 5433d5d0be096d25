/*
 * Drives the real view and frame commands of a program started under test doubles. CAppUnderTest
 * supplies the system and host fakes, and the fixture hands the view a fake engine, job runner and
 * document that log their calls. OpenSecond writes a one-second 8 kHz 8-bit mono WAVE into a
 * temporary folder and opens it directly into the program's opened file. With that format a byte
 * is one sample, and 8000 bytes are one second. Tests set view fields such as m_bPlaying or
 * m_dPosition, call RefreshView, and then read command states, control texts and the fakes' call
 * lists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandIds.h"
#include "app/FrameCommands.h"
#include "app/NormalizeDlg.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/files/CFile.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "settings/Settings.h"
#include "tests/app/AppFakes.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/TempDir.h"

namespace {

// Logs each transport call as one word, so tests can compare the order of calls; the test sets
// whether the output is open and what the last peak was.
class CFakeEngine final : public ITransportEngine {
public:
    void StartPlaying() override { calls.push_back("play"); }
    void StartRecording() override { calls.push_back("record"); }
    void PauseOrContinue() override { calls.push_back("pause"); }
    void Stop() override { calls.push_back("stop"); }
    void TakeDriverBlocks() override { calls.push_back("blocks"); }
    void AcknowledgeBlocks() override { calls.push_back("ack"); }
    BOOL IsOutputOpen() override { return bOutputOpen; }
    // The byte goes into the log, so a reposition at 0.5 s of 8000 bytes a second reads "restart
    // 4000".
    void RestartAt(ULONGLONG nByte) override { calls.push_back("restart " + std::to_string(nByte)); }
    LONG LastPlayedPeak() override { return nPeak; }

    std::vector<std::string> calls;
    BOOL bOutputOpen = 0;
    LONG nPeak = 0;
};

class CFakeRunner final : public IJobRunner {
public:
    void OnStart() override { calls.push_back("start"); }
    void OnJobTimer() override { calls.push_back("timer"); }
    void Interrupt() override { calls.push_back("interrupt"); }
    DWORD StopTimeOfDayMs() override { return 0; }
    std::vector<std::string> calls;
};

class CFakeDocument final : public IViewDocument {
public:
    BOOL HasPath() override { return bPath; }
    BOOL HasUnsavedData() override { return bUnsaved; }
    void UpdateTitle() override { ++nRefreshes; }
    int SavedNormalization() override { return 0; }
    // Turns the markers into a byte start and length as 8 kHz 8-bit mono, where one byte is one
    // sample, and keeps each pair for the test to compare.
    BOOL SaveSelection(const CMarkers& markers, double dLength) override {
        LONGLONG llStart = 0;
        LONGLONG llLength = 0;
        markers.GetSelection(MakePcmFormat(8000, 8, 1), dLength, &llStart, &llLength);
        selections.emplace_back(llStart, llLength);
        return TRUE;
    }
    BOOL bPath = 0;
    std::vector<std::pair<LONGLONG, LONGLONG>> selections;  // bytes of 8 kHz 8-bit mono
    BOOL bUnsaved = 0;
    int nRefreshes = 0;
};

// A PCM file of 8 kHz, 8-bit mono with nBytes of sound.
void WriteWave(const std::string& path, DWORD nBytes) {
    // Builds a 44-byte header: the RIFF size at offset 4, the fmt chunk size at 16, the 16-byte
    // PCM format at 20, "data" at 36 and its size at 40. The header is followed by nBytes of 0x80,
    // the midpoint of 8-bit unsigned PCM.
    std::string bytes = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(4, '\0');
    auto put32 = [&bytes](std::size_t at, DWORD v) { std::memcpy(&bytes[at], &v, 4); };
    const WAVEFORMATEX wf = MakePcmFormat(8000, 8, 1);
    bytes.append(reinterpret_cast<const char*>(&wf), 16);
    bytes += "data" + std::string(4, '\0') + std::string(nBytes, '\x80');
    // The RIFF size counts everything after the first 8 bytes, so 8000 bytes of sound give 8036.
    put32(4, static_cast<DWORD>(bytes.size() - 8));
    put32(16, 16);
    put32(40, nBytes);
    vxtest::WriteFileBytes(path, bytes);
}

class ViewTest : public testing::Test {
protected:
    // m_app is declared before m_installed, so it is built first and its host already exists when
    // the scoped services take it.
    ViewTest() : m_installed(m_app.host) {}

    // Starts the program with the fakes; the view gets the engine, the job
    // runner and the document.
    void Start(std::vector<const char*> args = {}) {
        // The current folder and TMP both point at the temporary folder, so the files the program
        // makes land there.
        m_app.system.m_currentDir = m_dir.Path();
        m_app.system.m_env = {{"TMP", m_dir.Path()}};
        ASSERT_TRUE(m_app.Start(args));
        // The fakes are handed to the view only after Start has succeeded.
        View().SetEngine(&m_engine);
        View().SetDocument(&m_document);
    }
    // Opens one second of sound as the document's file.
    void OpenSecond() {
        const std::string path = m_dir.File("take.wav");
        WriteWave(path, 8000);
        // The file opens directly in the program's opened-file object, not through the document.
        // The fake document is then told it has a path, and RefreshView picks up both. ReadHeader
        // must return 0 for this valid header.
        CFileWave& file = m_app.App().OpenedFile();
        ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::shareDenyWrite));
        ASSERT_EQ(file.ReadHeader(), 0);
        m_document.bPath = 1;
        View().RefreshView();
    }
    CVocaryxView& View() { return *m_app.App().View(); }
    // Shows the markers area, with the position at dSeconds.
    void ShowMarkersAt(double dSeconds) {
        // ID_SHOW_SELECTION toggles, so this helper expects the markers to be hidden; a second
        // call would hide them again.
        View().OnCommand(ID_SHOW_SELECTION);
        View().m_dPosition = dSeconds;
        View().RefreshView();
    }
    BOOL Enabled(UINT nId) { return View().GetCommandUI(nId).bEnabled; }
    // Sends the program's registered message with the code in WPARAM; SendMessage returns only
    // after the view has handled it.
    LRESULT Send(WPARAM wCode) { return SendMessage(View().GetSafeHwnd(), m_app.App().RegisteredMessage(), wCode, 0); }

    vxtest::Watchdog m_watchdog;
    vxtest::TempDir m_dir;
    vxtest::CallLog m_log;
    vxtest::CAppUnderTest m_app{m_log};
    CScopedHostServices m_installed;
    CFakeEngine m_engine;
    CFakeRunner m_runner;
    CFakeDocument m_document;
};

}  // namespace

TEST_F(ViewTest, WithoutSoundOnlyRecordIsEnabled) {
    Start();
    // With no file, the format reads as a new empty one, and only Record and Settings stay
    // enabled.
    EXPECT_EQ(View().ControlText(IDC_FORMAT), "(New empty file)");
    for (UINT nId : {ID_TO_START, ID_LEFT, ID_RIGHT, ID_PLAY, ID_PAUSE, ID_STOP}) {
        EXPECT_FALSE(View().GetCommandUI(nId).bEnabled) << nId;
    }
    EXPECT_TRUE(View().GetCommandUI(ID_RECORD).bEnabled);
    EXPECT_TRUE(View().GetCommandUI(ID_SETTINGS).bEnabled);
    EXPECT_FALSE(View().GetCommandUI(ID_INTERRUPT).bEnabled);
    EXPECT_EQ(View().ControlText(IDC_STATUS), "");
}

TEST_F(ViewTest, TransportStateDrivesCommandsTextsAndFocus) {
    Start();
    OpenSecond();
    EXPECT_EQ(View().ControlText(IDC_FORMAT), "PCM 8.000 kHz; 8 Bits; Mono");
    // 8000 bytes of sound, with digits grouped; the full size adds the 44-byte header.
    EXPECT_EQ(View().ControlText(IDC_DATA_SIZE), "8 000");
    EXPECT_EQ(View().ControlText(IDC_FULL_SIZE), "8 044");
    EXPECT_TRUE(View().GetCommandUI(ID_PLAY).bEnabled);
    EXPECT_EQ(View().FocusControl(), static_cast<UINT>(IDC_PLAY));

    View().m_bPlaying = 1;
    // A peak of 8192 is the second meter threshold, so the meter shows image 2, and focus moves
    // from Play to Stop.
    m_engine.nPeak = 8192;
    View().RefreshView();
    EXPECT_FALSE(View().GetCommandUI(ID_PLAY).bEnabled);
    EXPECT_FALSE(View().GetCommandUI(ID_RECORD).bEnabled);
    EXPECT_TRUE(View().GetCommandUI(ID_STOP).bEnabled);
    EXPECT_EQ(View().GetCommandUI(ID_PAUSE).strText, "Pa&use\tCtrl+U");
    EXPECT_EQ(View().ControlText(IDC_STATUS), "Playing");
    EXPECT_EQ(View().MeterImage(), 2);
    EXPECT_EQ(View().FocusControl(), static_cast<UINT>(IDC_STOP));

    View().m_bPaused = 1;
    View().RefreshView();
    EXPECT_EQ(View().GetCommandUI(ID_PAUSE).strText, "Contin&ue\tCtrl+U");
    EXPECT_EQ(View().ControlText(IDC_STATUS), "Paused playing");
    // While paused, the meter drops to image 0 even though the engine still reports the peak.
    EXPECT_EQ(View().MeterImage(), 0);
}

TEST_F(ViewTest, DuringAJobOnlyInterruptWorkIsEnabled) {
    // A file and "/Play" on the command line start a job: every transport control is off,
    // Interrupt and the job light are on, and the session inhibitor gives its reason.
    Start({m_dir.File("take.wav").c_str(), "/Play"});
    OpenSecond();
    for (UINT nId : {IDC_TO_START, IDC_LEFT, IDC_RIGHT, IDC_PLAY, IDC_PAUSE, IDC_STOP, IDC_RECORD, IDC_STEP_LIST,
                     IDC_RCD_SRC_PARAMS}) {
        EXPECT_FALSE(View().IsControlEnabled(nId)) << nId;
    }
    EXPECT_TRUE(View().IsControlEnabled(IDC_INTERRUPT));
    EXPECT_TRUE(View().IsLit(IDC_JOB_LIGHT));
    EXPECT_EQ(m_app.system.m_inhibitor, "Vocaryx runs a job");
    EXPECT_FALSE(View().GetCommandUI(ID_SETTINGS).bEnabled);
}

TEST_F(ViewTest, RightStepStopsExactlyAtTheEnd) {
    Start();
    OpenSecond();
    // Index 4 of the step list is "2s", and choosing it stores that text in the settings.
    View().OnStepSelected(4);  // "2s"
    EXPECT_EQ(m_app.App().Settings().strSliderStep, "2s");
    View().m_dPosition = 0.0;
    View().OnCommand(ID_RIGHT);
    // A 2 s step from 0 in a one-second sound stops at the end, 1.0, instead of running past it;
    // Right is then disabled and the slider sits at 200, its end.
    EXPECT_DOUBLE_EQ(View().m_dPosition, 1.0);
    EXPECT_EQ(View().GetCommandUI(ID_RIGHT).strText, "Righ&t by 2s\tCtrl+T");
    EXPECT_FALSE(View().GetCommandUI(ID_RIGHT).bEnabled);
    EXPECT_EQ(View().SliderPos(), 200);
    View().OnCommand(ID_LEFT);
    EXPECT_DOUBLE_EQ(View().m_dPosition, 0.0);
}

TEST_F(ViewTest, RepositionRestartsAnOpenDeviceAtTheByte) {
    Start();
    OpenSecond();
    m_engine.bOutputOpen = 1;
    // The slider spans 0 to 200 over the sound, so 100 is 0.5 s; with the output open, the engine
    // restarts at 0.5 × 8000 = byte 4000.
    View().OnSliderEnd(100);
    EXPECT_DOUBLE_EQ(View().m_dPosition, 0.5);
    ASSERT_FALSE(m_engine.calls.empty());
    EXPECT_EQ(m_engine.calls.back(), "restart 4000");
}

TEST_F(ViewTest, TransportCommandsGoToTheEngineOnlyWhenEnabled) {
    Start();
    OpenSecond();
    View().OnCommand(ID_STOP);  // nothing runs: disabled
    View().OnCommand(ID_PLAY);
    // The fake engine never changes the view's state, so the test sets m_bPlaying itself. The
    // second Play is dropped because Play is disabled while playing, and the control id IDC_PAUSE
    // reaches the engine as "pause".
    View().m_bPlaying = 1;
    View().RefreshView();
    View().OnCommand(ID_PLAY);  // disabled while playing
    View().OnCommand(IDC_PAUSE);
    View().OnCommand(ID_STOP);
    const std::vector<std::string> expected = {"play", "pause", "stop"};
    EXPECT_EQ(m_engine.calls, expected);
}

TEST_F(ViewTest, WindowProcedureDispatchesCodesAndTimers) {
    Start();
    View().SetJobRunner(&m_runner);
    const int nBefore = m_document.nRefreshes;
    // Each code and timer goes to its own target: new blocks and the ack timer go to the engine,
    // start and the job timer to the runner, and refresh to the document's title. Record arrives
    // as an ordinary WM_COMMAND.
    Send(kCodeNewBlocks);
    Send(kCodeRefresh);
    Send(kCodeStart);
    SendMessage(View().GetSafeHwnd(), WM_TIMER, kAckTimer, 0);
    SendMessage(View().GetSafeHwnd(), WM_TIMER, kJobTimer, 0);
    SendMessage(View().GetSafeHwnd(), WM_COMMAND, ID_RECORD, 0);
    const std::vector<std::string> engine = {"blocks", "ack", "record"};
    EXPECT_EQ(m_engine.calls, engine);
    const std::vector<std::string> runner = {"start", "timer"};
    EXPECT_EQ(m_runner.calls, runner);
    EXPECT_GT(m_document.nRefreshes, nBefore);
}

TEST_F(ViewTest, ShowSelectionTogglesAndIsStored) {
    Start();
    EXPECT_FALSE(View().GetCommandUI(ID_SHOW_SELECTION).bChecked);
    View().OnCommand(ID_SHOW_SELECTION);
    EXPECT_TRUE(View().GetCommandUI(ID_SHOW_SELECTION).bChecked);
    EXPECT_TRUE(View().States().bMarkersShown);
    // The toggle is written to the stored settings as "1", not only kept in the view.
    EXPECT_EQ(vxtest::CStoredSettings().settings.strViewMarkers, "1");
}

TEST_F(ViewTest, MarkerCommandsSetUndoAndRedoTheMarkers) {
    Start();
    OpenSecond();
    EXPECT_FALSE(Enabled(ID_SET_LEFT_MARK));  // the markers area is hidden
    ShowMarkersAt(0.25);
    EXPECT_FALSE(Enabled(ID_UNDO_MARKS));
    View().OnCommand(IDC_SET_LEFT_MARK);
    View().m_dPosition = 0.75;
    View().OnCommand(ID_SET_RIGHT_MARK);
    View().OnCommand(ID_RIGHT_MARK_LATER);  // 0.1 s later
    EXPECT_DOUBLE_EQ(View().Markers().GetLeft(), 0.25);
    EXPECT_DOUBLE_EQ(View().Markers().GetRight(), 0.85);
    // 0.75 + 0.1 = 0.85, which shows with one decimal as "0.9".
    EXPECT_EQ(View().ControlText(IDC_RIGHT_MARK_TIME), "0.9");
    EXPECT_TRUE(Enabled(ID_UNDO_MARKS));
    EXPECT_FALSE(Enabled(ID_REDO_MARKS));

    // Two undos: the first takes back the 0.1 s move and the second takes back the right mark
    // itself. The mark then reads kMarkNotSet, and its text shows the end of the sound, 1.0. The
    // control id undoes just as the menu id does.
    View().OnCommand(ID_UNDO_MARKS);
    View().OnCommand(IDC_UNDO_MARKS);
    EXPECT_DOUBLE_EQ(View().Markers().GetLeft(), 0.25);
    EXPECT_EQ(View().Markers().GetRight(), kMarkNotSet);
    EXPECT_EQ(View().ControlText(IDC_RIGHT_MARK_TIME), "1.0");  // within the sound
    EXPECT_TRUE(View().IsControlEnabled(IDC_REDO_MARKS));
    View().OnCommand(ID_REDO_MARKS);
    EXPECT_DOUBLE_EQ(View().Markers().GetRight(), 0.75);
    View().OnMarkerSpin(CMarkers::LEFT, -2);  // the up-down: 0.2 s later
    // A spin of -2 moves the left mark two 0.1 s steps later: 0.25 + 0.2 = 0.45.
    EXPECT_DOUBLE_EQ(View().Markers().GetLeft(), 0.45);
    EXPECT_FALSE(Enabled(ID_REDO_MARKS));  // a change drops what redo had

    View().ResetMarkersAndPosition();  // "New" or an opened file
    View().RefreshView();
    EXPECT_FALSE(Enabled(ID_UNDO_MARKS));
    EXPECT_DOUBLE_EQ(View().Markers().GetLeft(), 0.0);
}

TEST_F(ViewTest, GoToAMarkMovesThePlayingDevice) {
    Start();
    OpenSecond();
    ShowMarkersAt(0.5);
    View().OnCommand(ID_SET_RIGHT_MARK);
    View().m_dPosition = 0;
    View().RefreshView();
    m_engine.bOutputOpen = 1;
    // Going to the right mark with the output open restarts the engine at 0.5 s, which is byte
    // 4000.
    View().OnCommand(IDC_GO_RIGHT_MARK);
    EXPECT_DOUBLE_EQ(View().m_dPosition, 0.5);
    EXPECT_EQ(m_engine.calls.back(), "restart 4000");
}

TEST_F(ViewTest, PlaybackEndsAtTheRightMarkOnlyWithAutoStopAndShownMarkers) {
    Start();
    OpenSecond();
    // 2400.56 samples in: the play end takes whole samples, truncated.
    ShowMarkersAt(0.30007);
    View().OnCommand(ID_SET_RIGHT_MARK);
    EXPECT_EQ(View().m_llPlayEnd, 8000);  // "AutoStop" is off
    View().OnCommand(IDC_AUTO_STOP);
    EXPECT_EQ(m_app.App().Settings().strAutoStop, "1");
    // With AutoStop on and the markers shown, the play end is the right mark in whole samples:
    // 0.30007 × 8000 = 2400.56, truncated to 2400.
    EXPECT_EQ(View().m_llPlayEnd, 2400);
    View().OnCommand(ID_SHOW_SELECTION);  // hidden markers do not stop it
    EXPECT_EQ(View().m_llPlayEnd, 8000);
    View().OnCommand(ID_SHOW_SELECTION);
    View().OnCommand(ID_UNDO_MARKS);  // the right marker not set: to the end
    EXPECT_EQ(View().m_llPlayEnd, 8000);
}

TEST_F(ViewTest, SaveSelectionHandsTheMarkersToTheDocument) {
    Start();
    OpenSecond();
    ShowMarkersAt(1.0);
    View().OnCommand(ID_SET_LEFT_MARK);
    EXPECT_FALSE(Enabled(ID_SAVE_SELECTION));  // nothing after the left mark
    // The command is disabled, so the document receives nothing here; the single expected
    // selection below proves it.
    View().OnCommand(ID_SAVE_SELECTION);
    View().m_dPosition = 0.125;
    View().OnCommand(ID_SET_RIGHT_MARK);  // before the left one: the two swap
    ASSERT_TRUE(Enabled(ID_SAVE_SELECTION));
    View().OnCommand(IDC_SAVE_SELECTION);
    // After the swap, the selection runs from 0.125 s to 1.0 s: a start of 1000 bytes and a length
    // of 7000.
    const std::vector<std::pair<LONGLONG, LONGLONG>> expected = {{1000, 7000}};
    EXPECT_EQ(m_document.selections, expected);
}

TEST_F(ViewTest, ConfirmedNormalizationIsStoredInTheSound) {
    Start();
    OpenSecond();
    // The host runs the dialog through this function, which ticks the switch, types 50, and
    // presses OK only if the dialog enables it.
    m_app.host.m_runModal = [](CDialogController& controller) {
        auto& dlg = dynamic_cast<CNormalizeDlg&>(controller);
        dlg.OnCheck(TRUE);
        dlg.OnEditChange("50");
        return dlg.IsOkEnabled() ? IDOK : IDCANCEL;
    };
    View().OnCommand(ID_NORMALIZE);
    EXPECT_EQ(m_app.host.m_dialogs, std::vector<std::string>{"Normalization"});
    EXPECT_TRUE(m_app.App().OpenedFile().GetNormalize());
    EXPECT_EQ(m_app.App().OpenedFile().GetPercent(), 50);
    EXPECT_TRUE(View().GetCommandUI(ID_NORMALIZE).bChecked);
}

TEST_F(ViewTest, LostSoundFromTheSharedRecord) {
    Start();
    m_app.App().Shared()->nLostMessages = 3;
    m_app.App().Shared()->fLostSeconds = 2.5f;
    View().RefreshView();
    EXPECT_EQ(View().ControlText(IDC_LOST_MESSAGES), "3 messages lost");
    EXPECT_EQ(View().ControlText(IDC_LOST_TIME), "2.5 sec. lost");
    // The counter comes from another process: any value gives a time text.
    m_app.App().Shared()->fLostSeconds = __builtin_inff();
    View().RefreshView();
    // The text equals 1 000 000 000 s (277 777 h 46 min 40 s), so an infinite count comes out as
    // that bound.
    EXPECT_EQ(View().ControlText(IDC_LOST_TIME), "277777:46:40.0 sec. lost");
    // Both counters go back to zero so that no lost sound is left in the shared record.
    m_app.App().Shared()->nLostMessages = 0;
    m_app.App().Shared()->fLostSeconds = 0;
}

TEST_F(ViewTest, TheRendererSeesVisibleLitAndCheckedStates) {
    struct CountingRenderer final : IViewRenderer {
        void OnViewRefreshed() override { ++nRefreshes; }
        int nRefreshes = 0;
    } renderer;
    Start();
    View().SetRenderer(&renderer);
    OpenSecond();
    // Opening refreshes the view once, and the renderer hears of it exactly once.
    EXPECT_EQ(renderer.nRefreshes, 1);
    EXPECT_FALSE(View().IsControlVisible(IDC_SPARE_D1));
    EXPECT_TRUE(View().IsControlVisible(IDC_PLAY));
    for (UINT nId : {IDC_MARKERS_GROUP, IDC_SET_LEFT_MARK, IDC_LEFT_MARK_SPIN, IDC_AUTO_STOP, IDC_SAVE_SELECTION}) {
        EXPECT_FALSE(View().IsControlVisible(nId)) << nId;
    }
    ShowMarkersAt(0.5);
    for (UINT nId : {IDC_MARKERS_GROUP, IDC_SET_LEFT_MARK, IDC_LEFT_MARK_SPIN, IDC_AUTO_STOP, IDC_SAVE_SELECTION}) {
        EXPECT_TRUE(View().IsControlVisible(nId)) << nId;
    }
    const BOOL bAutoStop = View().IsChecked(IDC_AUTO_STOP);
    View().OnCommand(IDC_AUTO_STOP);
    EXPECT_NE(View().IsChecked(IDC_AUTO_STOP), bAutoStop);
    View().OnStepSelected(3);
    EXPECT_EQ(View().StepSelection(), 3);
    EXPECT_FALSE(View().IsLit(IDC_PLAYING_LIGHT));
    View().m_bPlaying = 1;
    View().RefreshView();
    EXPECT_TRUE(View().IsLit(IDC_PLAYING_LIGHT));
    // The renderer is a local of this test, so the view is cleared of it before the test ends,
    // with m_bPlaying reset first.
    View().m_bPlaying = 0;
    View().SetRenderer(nullptr);
}

TEST_F(ViewTest, TheSessionInhibitorFollowsTheWork) {
    struct Case {
        BOOL bRecording;
        BOOL bPlaying;
        const char* pszWhy;
    };
    const Case cases[] = {
        {1, 0, "Vocaryx is recording"},
        {0, 1, "Vocaryx is playing"},
        {0, 0, ""},
    };
    Start();
    // Each state sets both flags and refreshes, and the inhibitor text follows; an idle state
    // leaves it empty.
    for (const Case& c : cases) {
        View().m_bRecording = c.bRecording;
        View().m_bPlaying = c.bPlaying;
        View().RefreshView();
        EXPECT_EQ(m_app.system.m_inhibitor, c.pszWhy);
    }
}

TEST_F(ViewTest, OpenAndSaveAsGoThroughTheHostsChoosers) {
    Start();
    const std::string path = m_dir.File("take.wav");
    WriteWave(path, 8000);
    EXPECT_TRUE(RunFileCommand(m_app.App(), ID_FILE_OPEN));  // cancelled: nothing opens
    EXPECT_EQ(m_app.App().Document()->GetPathName(), "");
    m_app.host.m_openPath = path;
    RunFileCommand(m_app.App(), ID_FILE_OPEN);
    EXPECT_EQ(m_app.App().Document()->GetPathName(), path);

    m_app.host.m_savePath = m_dir.File("copy.wav");
    RunFileCommand(m_app.App(), ID_FILE_SAVE_AS);
    // There are two open choosers, one cancelled and one answered, and one Save As; the copy holds
    // the 44-byte header plus 8000 bytes.
    EXPECT_EQ(m_app.host.m_dialogs, (std::vector<std::string>{"Open", "Open", "Save As"}));
    EXPECT_EQ(vxtest::ReadFileBytes(m_app.host.m_savePath).size(), 44u + 8000u);
    EXPECT_FALSE(RunFileCommand(m_app.App(), ID_PLAY));  // not a file command
}

TEST_F(ViewTest, ClosingDuringAJobInterruptsItAndEndsTheProgramAfterIt) {
    Start({m_dir.File("take.wav").c_str(), "/Play"});
    // bNoClose is set while a job runs, so closing is refused, the runner is interrupted, and
    // bNoClose is cleared so the program can end after the job.
    View().SetJobRunner(&m_runner);
    m_app.App().Job().params.bNoClose = 1;
    EXPECT_FALSE(MayCloseFrame(m_app.App()));
    EXPECT_EQ(m_runner.calls, std::vector<std::string>{"interrupt"});
    EXPECT_FALSE(m_app.App().Job().params.bNoClose);
    EXPECT_TRUE(PrepareForSessionEnd(m_app.App()));  // the job is still ending
}

TEST_F(ViewTest, WithoutAJobOrUnsavedDataTheWindowClosesAtOnce) {
    Start();
    EXPECT_TRUE(MayCloseFrame(m_app.App()));
    EXPECT_FALSE(PrepareForSessionEnd(m_app.App()));
    EXPECT_TRUE(m_app.host.BoxTexts().empty());
}

// Run with only the program name has no job, so it shows one box naming the /Record, /Play and /S:
// options and returns 2. It also closes its last handle and drops the shared record.
TEST(HeadlessRunTest, WithoutAJobTheProgramSaysSoAndEndsWithStatus2) {
    vxtest::Watchdog watchdog;
    vxtest::TempDir dir;
    vxtest::CallLog log;
    vxtest::CAppUnderTest app(log);
    CScopedHostServices installed(app.host);
    app.system.m_currentDir = dir.Path();
    app.system.m_env = {{"TMP", dir.Path()}};
    const char* args[] = {"vocaryx"};
    EXPECT_EQ(app.App().Run(1, args), 2);
    const std::vector<std::string> boxes = app.host.BoxTexts();
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("/Record, /Play or /S:"), std::string::npos);
    // Shut down cleanly: counted out, devices handed back.
    EXPECT_EQ(log.back(), "CloseHandle");
    EXPECT_EQ(app.App().Shared(), nullptr);
}
