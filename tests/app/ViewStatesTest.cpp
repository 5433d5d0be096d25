/*
 * Checks the pure functions behind the main window: ComputeViewStates turns a ViewInputs snapshot
 * into the enabled commands, and StatusLineText turns StatusInputs into the status line. A
 * parameter table walks the transport states and checks both results at once. It uses one second
 * of 8 kHz 8-bit mono, so positions 0 and 1.0 are the two ends of the sound. Smaller tests cover
 * the meter image, the source shares text, the step list and the normalization dialog's control
 * states.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/NormalizeDlg.h"
#include "app/ViewStates.h"

namespace {

// The transport commands a state enables, as one text ("play stop ...").
std::string Enabled(const ViewStates& s) {
    std::string text;
    // Names join with single spaces in a fixed order, so a table's expected text compares as one
    // string, and an empty text means nothing is enabled.
    auto add = [&text](BOOL b, const char* pszName) {
        if (b) text += std::string(text.empty() ? "" : " ") + pszName;
    };
    add(s.bToStart, "start");
    add(s.bRightStep, "right");
    add(s.bPlay, "play");
    add(s.bPause, "pause");
    add(s.bContinue, "continue");
    add(s.bStop, "stop");
    add(s.bRecord, "record");
    add(s.bSaveSelection, "save-selection");
    return text;
}

struct TransportCase {
    const char* pszName;
    BOOL bPlaying, bRecording, bPaused, bJob;
    double dPosition;
    const char* pszEnabled;
    const char* pszStatus;
};

// One second of 8 kHz 8-bit mono, the driver and work file ready.
ViewInputs Inputs(const TransportCase& c) {
    // 8000 bytes at 8000 samples per second with a block align of 1 make dLength one second; the
    // path, driver and work file flags are all set, so only the case's own fields decide the
    // states.
    ViewInputs in;
    in.bJob = c.bJob;
    in.bPlaying = c.bPlaying;
    in.bRecording = c.bRecording;
    in.bPaused = c.bPaused;
    in.bDocHasPath = 1;
    in.bDriverUsable = 1;
    in.bWorkReady = 1;
    in.dPosition = c.dPosition;
    in.dSamplesPerSec = 8000;
    in.nBlockAlign = 1;
    in.llDataLength = 8000;
    in.dLength = 1;
    return in;
}

class TransportTableTest : public testing::TestWithParam<TransportCase> {};

}  // namespace

TEST_P(TransportTableTest, EnablesAndStatus) {
    const TransportCase& c = GetParam();
    const ViewStates s = ComputeViewStates(Inputs(c));
    EXPECT_EQ(Enabled(s), c.pszEnabled);
    StatusInputs status;
    status.bJob = c.bJob;
    status.bPlaying = c.bPlaying;
    status.bRecording = c.bRecording;
    status.bPaused = c.bPaused;
    // This is three whole days plus 13:05:09 in milliseconds; the job texts show only "13:05:09",
    // so the day part never reaches the status.
    status.dwJobStopMs = 86400000u * 3 + (13 * 3600 + 5 * 60 + 9) * 1000u;
    EXPECT_EQ(StatusLineText(status), c.pszStatus);
}

// The position alone decides Start and Right: there is no Start at 0 and no Right at 1.0, the end.
// Playing or recording removes Play and Record, a pause turns Pause into Continue, and a job
// enables nothing.
INSTANTIATE_TEST_SUITE_P(
    States, TransportTableTest,
    testing::Values(TransportCase{"IdleAtStart", 0, 0, 0, 0, 0, "right play record", ""},
                    TransportCase{"IdleInside", 0, 0, 0, 0, 0.5, "start right play record", ""},
                    TransportCase{"IdleAtEnd", 0, 0, 0, 0, 1.0, "start play record", ""},
                    TransportCase{"Playing", 1, 0, 0, 0, 0.5, "start right pause stop", "Playing"},
                    TransportCase{"PausedPlaying", 1, 0, 1, 0, 0.5, "continue stop", "Paused playing"},
                    TransportCase{"Recording", 0, 1, 0, 0, 0, "pause stop", "Recording"},
                    TransportCase{"PausedRecording", 0, 1, 1, 0, 0, "continue stop", "Paused recording"},
                    TransportCase{"JobPlaying", 1, 0, 0, 1, 0.5, "", "Auto playing until 13:05:09"},
                    TransportCase{"JobRecording", 0, 1, 0, 1, 0, "", "Auto recording until 13:05:09"}),
    [](const testing::TestParamInfo<TransportCase>& info) { return info.param.pszName; });

// Without sound only Record (and New) may be enabled: a software source
// needs the driver, the sound card only the work file.
TEST(ViewStatesTest, WithoutSoundOnlyRecordWhenTheSourceAndWorkFileAllow) {
    struct Case {
        BOOL bDriverUsable;
        BOOL bSoftwareSource;
        BOOL bWorkReady;
        bool bRecord;
    };
    // Record needs a ready work file plus either a usable driver or a source that is not software;
    // {0, 1, 1} lacks the driver and {1, 1, 0} lacks the work file.
    const Case cases[] = {
        {1, 1, 1, true}, {0, 1, 1, false}, {0, 0, 1, true}, {1, 0, 1, true}, {1, 1, 0, false}, {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "driver " << c.bDriverUsable << " software " << c.bSoftwareSource
                                        << " work file " << c.bWorkReady);
        ViewInputs in;
        in.bDriverUsable = c.bDriverUsable;
        in.bSoftwareSource = c.bSoftwareSource;
        in.bWorkReady = c.bWorkReady;
        const ViewStates s = ComputeViewStates(in);
        EXPECT_EQ(Enabled(s), c.bRecord ? "record" : "");
        // Enabled lists transport commands only, so New is checked on its own and must match
        // Record.
        EXPECT_EQ(s.bNew != 0, c.bRecord);
    }
}

TEST(ViewStatesTest, ConvertingBlocksPlayAndShowsInTheStatus) {
    TransportCase idle{"", 0, 0, 0, 0, 0, "", ""};
    ViewInputs in = Inputs(idle);
    // Data in the work file with conversions still queued counts as converting; the status then
    // says "Converting..." even though a save rest of 5 is set.
    in.bWorkHasData = 1;
    in.bConvQueueEmpty = 0;
    const ViewStates s = ComputeViewStates(in);
    EXPECT_TRUE(s.bConverting);
    EXPECT_FALSE(s.bPlay);
    StatusInputs status;
    status.bConverting = s.bConverting;
    status.nSaveRest = 5;
    EXPECT_EQ(StatusLineText(status), "Converting...");
}

TEST(ViewStatesTest, ProgressTextsWithGroupedDigits) {
    StatusInputs status;
    // Digits are grouped by threes with spaces, as in 1 234 567. The save rest goes back to 0
    // below so that the normalizing text can show.
    status.nSaveRest = 1234567;
    EXPECT_EQ(StatusLineText(status), "Saving: 1 234 567 byte(s) rest");
    status.nSaveRest = 0;
    status.nNormalizeRest = 4096;
    EXPECT_EQ(StatusLineText(status), "Normalizing: 4 096 byte(s) rest");
}

TEST(ViewStatesTest, SaveSelectionNeedsShownMarkersASelectionAndNoJob) {
    // Whether the markers hold a selection is theirs to say (ui/Markers.h).
    TransportCase idle{"", 0, 0, 0, 0, 0, "", ""};
    // Each condition is dropped in turn while the others stay set, so each one alone must be able
    // to block the command.
    ViewInputs in = Inputs(idle);
    in.bViewMarkers = 1;
    in.bSelection = 1;
    EXPECT_TRUE(ComputeViewStates(in).bSaveSelection);
    in.bSelection = 0;
    EXPECT_FALSE(ComputeViewStates(in).bSaveSelection);
    in.bSelection = 1;
    in.bViewMarkers = 0;
    EXPECT_FALSE(ComputeViewStates(in).bSaveSelection);
    in.bViewMarkers = 1;
    in.bJob = 1;
    EXPECT_FALSE(ComputeViewStates(in).bSaveSelection);
}

TEST(ViewStatesTest, MeterImageCountsTheThresholdsReached) {
    // Levels below 256 show image 0, and 256 and 8192 each add one; 57 344 reaches 8, and higher
    // levels stay at 8.
    const std::pair<LONG, int> cases[] = {{0, 0}, {255, 0}, {256, 1}, {8191, 1}, {8192, 2},
                                          {57343, 7}, {57344, 8}, {70000, 8}};
    for (const auto& [nLevel, nImage] : cases) EXPECT_EQ(MeterImageIndex(nLevel), nImage) << nLevel;
}

TEST(ViewStatesTest, SourceShares) {
    const double small[3] = {0.4, 99.6, 0};
    // Shares are percentages of the sum, padded to three places: {1, 1, 2} sums to 4 and gives 25,
    // 25 and 50. Out of 100, a share of 0.4 shows as "<1%" and 99.6 rounds to 100.
    EXPECT_EQ(SourceSharesText(small), "Input <1%, Output 100%, Both   0%");
    const double even[3] = {1, 1, 2};
    EXPECT_EQ(SourceSharesText(even), "Input  25%, Output  25%, Both  50%");
}

TEST(ViewStatesTest, StepListFindsTheSettingOrTheMiddle) {
    // Matching ignores case: "2S" finds the entry at index 4, which the view shows as "2s".
    EXPECT_EQ(FindStepIndex("2S"), 4);
    EXPECT_EQ(FindStepIndex("1"), 3);
    EXPECT_EQ(FindStepIndex("15m"), 13);
    EXPECT_EQ(FindStepIndex("7s"), 7);
}

TEST(NormalizeDlgTest, ControlStatesFollowTheSwitchAndThePercent) {
    // With the third argument TRUE, every control is disabled and the note is hidden; with the
    // fourth TRUE, only the note is hidden. A percent of 0 disables OK, 120 is taken into
    // m_nPercent, and unchecking the switch disables the edit.
    CNormalizeDlg dlg(TRUE, 95, FALSE, FALSE);
    EXPECT_TRUE(dlg.IsNoteShown());
    EXPECT_TRUE(dlg.IsEditEnabled());
    EXPECT_TRUE(dlg.IsOkEnabled());
    EXPECT_EQ(dlg.EditText(), "95");
    dlg.OnEditChange("0");
    EXPECT_FALSE(dlg.IsOkEnabled());
    dlg.OnEditChange("120");
    EXPECT_TRUE(dlg.IsOkEnabled());
    EXPECT_EQ(dlg.m_nPercent, 120);
    dlg.OnCheck(FALSE);
    EXPECT_FALSE(dlg.IsEditEnabled());

    CNormalizeDlg readOnly(TRUE, 80, TRUE, FALSE);
    EXPECT_FALSE(readOnly.IsNoteShown());
    EXPECT_FALSE(readOnly.IsCheckEnabled());
    EXPECT_FALSE(readOnly.IsEditEnabled());
    EXPECT_FALSE(readOnly.IsOkEnabled());
    readOnly.OnEditChange("50");
    EXPECT_FALSE(readOnly.IsOkEnabled());

    CNormalizeDlg ready(TRUE, 80, FALSE, TRUE);
    EXPECT_FALSE(ready.IsNoteShown());
}
