/*
 * Drives the schedule item dialog without a window and checks three things: which controls are
 * enabled, what OK says, and the job text it leaves behind. Each parameter case starts from a
 * holder given a new job's defaults and applies its steps in order. It then compares the
 * enabled-control list and presses OK. A rejected OK must show exactly one message box and leave
 * the job text as it was. An accepted OK must show none and produce the expected text. The fixture
 * fixes local time at 23:59:59 on 3 February 2000, which is why every date, "Now" time and log
 * time reads that way.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "schedule/Log.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "tests/support/TempDir.h"
#include "ui/ScheduleItemDlg.h"

namespace {

// Passed to SetNewDefaults in the Now test and embedded in the parsed job of the status test; the
// parameter cases expect this same string in the texts built from the no-argument SetNewDefaults.
constexpr const char* kDefaults = "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O";

// The enabled controls as one text.
std::string Enabled(const CScheduleItemDlg& dlg) {
    // Short names in the fixed order used by the expected texts; a control missing from this table
    // never shows up, whatever its state.
    static const std::pair<UINT, const char*> kNames[] = {
        {IDC_ITEM_YEAR, "date"},     {IDC_ITEM_WEEKDAY, "weekday"}, {IDC_ITEM_STOP_AT, "stopbox"},
        {IDC_ITEM_STOP_HOUR, "stop"}, {IDC_ITEM_EDIT_PARAMS, "params"}, {IDC_ITEM_AUTO_NAME, "names"},
        {IDC_ITEM_FILE, "file"},     {IDC_ITEM_BROWSE, "browse"},   {IDC_ITEM_NORMALIZE, "norm"},
        {IDC_ITEM_PERCENT, "percent"}};
    std::string text;
    for (const auto& [nId, pszName] : kNames) {
        // Names are joined by single spaces with no leading space, so a dialog with only the year
        // and file controls enabled gives "date file".
        if (dlg.IsEnabled(nId)) text += std::string(text.empty() ? "" : " ") + pszName;
    }
    return text;
}

// A user action: a click (nCheck -1), a box set (0/1), or an edit's text.
struct Step {
    // The control the action goes to.
    UINT nId;
    // -1 means a click; 0 or 1 is passed to OnCheck as the box's new state.
    int nCheck = -1;
    // When set it wins over nCheck and the step becomes an edit change with this text.
    const char* pszText = nullptr;
};

void Apply(CScheduleItemDlg& dlg, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        // Text is tested first, so a step carrying both text and a check value only changes the
        // edit.
        if (s.pszText != nullptr) {
            dlg.OnEditChange(s.nId, s.pszText);
        } else if (s.nCheck >= 0) {
            dlg.OnCheck(s.nId, s.nCheck);
        } else {
            dlg.OnClick(s.nId);
        }
    }
}

// One dialog script and its expected outcome, named for the test's parameter name.
struct ItemCase {
    const char* pszName;
    std::vector<Step> steps;  // from a new job's defaults
    // Expected result of Enabled after the steps, in that function's table order.
    const char* pszEnabled;
    const char* pszError;  // "" when OK takes the job
    const char* pszText;   // the job's text after a good OK
};

class ScheduleItemDlgTest : public testing::TestWithParam<ItemCase> {
protected:
    vxtest::TempDir m_dir;
    // Fixed clock for the whole test, so "now"-based dates and log times are repeatable.
    vxtest::ScopedLocalTime m_clock{vxtest::Time(2000, 2, 3, 23, 59, 59)};
    // Captures message boxes so the test can count them and read their text.
    ScopedFakeMessageBoxes m_boxes;
};

}  // namespace

TEST_P(ScheduleItemDlgTest, EnabledStatesAndChecks) {
    const ItemCase& c = GetParam();
    CScheduleJobHolder holder;
    holder.SetNewDefaults();
    holder.BuildJobText();
    // Kept so that a rejected OK can be checked to have left the job text untouched.
    const std::string before = holder.Job().strText;
    CScheduleItemDlg dlg(holder);
    Apply(dlg, c.steps);
    EXPECT_EQ(Enabled(dlg), c.pszEnabled);
    const bool bOk = dlg.OnOk();
    const auto boxes = m_boxes.Host().Boxes();
    // An empty expected error means OK must accept and show no box.
    if (c.pszError[0] != '\0') {
        EXPECT_FALSE(bOk);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.pszError);
        EXPECT_EQ(holder.Job().strText, before);
    } else {
        EXPECT_TRUE(bOk);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(holder.Job().strText, c.pszText);
    }
}

// Worked readings of the cases follow. In PlayOnce the start hour edit " 7x" ends up as 070000. In
// WeeklyNeedsNoDate a day of 99 is not checked once the job is weekly. In RecordTicks choosing
// record hides the Stop-at box ("stopbox" gone, "stop" enabled), and auto names disable the file
// and browse controls. ThirtiethOfFebruary asks for 30 February 2000. ZeroPercent shows "abc" in
// the percent edit being refused as zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleItemDlgTest,
    testing::Values(
        ItemCase{"NewPlayJobNeedsAFile", {}, "date stopbox file browse", "Filename is missing", ""},
        ItemCase{"PlayOnce",
                 {{IDC_ITEM_FILE, -1, "/s/a.wav"}, {IDC_ITEM_START_HOUR, -1, " 7x"}},
                 "date stopbox file browse", "",
                 "E P 20000203 070000 N 000000 0 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"/s/a.wav\""},
        ItemCase{"PlayWithStop",
                 {{IDC_ITEM_FILE, -1, "a.wav"}, {IDC_ITEM_STOP_AT, 1}, {IDC_ITEM_STOP_MINUTE, -1, "5"}},
                 "date stopbox stop file browse", "",
                 "E P 20000203 000000 Y 000500 0 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"a.wav\""},
        ItemCase{"RecordTicksStopAndUnlocksItsControls", {{IDC_ITEM_RECORD}, {IDC_ITEM_AUTO_NAME}},
                 "date stop params names norm", "",
                 "E R 20000203 000000 Y 000000 0 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"\""},
        ItemCase{"RecordNormalized",
                 {{IDC_ITEM_RECORD}, {IDC_ITEM_FILE, -1, "r.wav"}, {IDC_ITEM_NORMALIZE, 1}, {IDC_ITEM_PERCENT, -1, "95"}},
                 "date stop params names file browse norm percent", "",
                 "E R 20000203 000000 Y 000000 95 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"r.wav\""},
        ItemCase{"WeeklyNeedsNoDate",
                 {{IDC_ITEM_WEEKLY}, {IDC_ITEM_DAY, -1, "99"}, {IDC_ITEM_FILE, -1, "a.wav"}},
                 "weekday stopbox file browse", "",
                 "E P W0 000000 N 000000 0 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"a.wav\""},
        // "Stop at" stays ticked from the record job.
        ItemCase{"BackToPlayNeedsAName", {{IDC_ITEM_RECORD}, {IDC_ITEM_AUTO_NAME}, {IDC_ITEM_PLAY}},
                 "date stopbox stop file browse", "Filename is missing", ""},
        ItemCase{"ThirtiethOfFebruary", {{IDC_ITEM_DAY, -1, "30"}, {IDC_ITEM_FILE, -1, "a.wav"}},
                 "date stopbox file browse", "Invalid date", ""},
        ItemCase{"HourTwentyFour", {{IDC_ITEM_START_HOUR, -1, "24"}, {IDC_ITEM_FILE, -1, "a.wav"}},
                 "date stopbox file browse", "Invalid start time", ""},
        ItemCase{"StopMinuteSixty",
                 {{IDC_ITEM_RECORD}, {IDC_ITEM_AUTO_NAME}, {IDC_ITEM_STOP_MINUTE, -1, "60"}},
                 "date stop params names norm", "Invalid stop time", ""},
        ItemCase{"QuoteInName", {{IDC_ITEM_FILE, -1, "a\".wav"}}, "date stopbox file browse",
                 "Invalid character(s) in the filename", ""},
        ItemCase{"ZeroPercent",
                 {{IDC_ITEM_RECORD}, {IDC_ITEM_AUTO_NAME}, {IDC_ITEM_NORMALIZE, 1}, {IDC_ITEM_PERCENT, -1, "abc"}},
                 "date stop params names norm percent", "Normalization percent cannot be zero", ""}),
    [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.pszName); });

TEST_F(ScheduleItemDlgTest, NowWrapsTheStopAtMidnightAndEditSetsTheParameters) {
    CScheduleJobHolder holder;
    holder.SetNewDefaults(kDefaults);
    CScheduleItemDlg dlg(holder);
    dlg.OnClick(IDC_ITEM_WEEKLY);
    dlg.OnClick(IDC_ITEM_RECORD);
    // After weekly and record, Now switches back to a once job with the date enabled and the start
    // taken from the clock.
    dlg.OnClick(IDC_ITEM_NOW);
    EXPECT_TRUE(dlg.IsChecked(IDC_ITEM_ONCE));
    EXPECT_TRUE(dlg.IsEnabled(IDC_ITEM_YEAR));
    EXPECT_EQ(dlg.Text(IDC_ITEM_START_HOUR) + dlg.Text(IDC_ITEM_START_MINUTE) + dlg.Text(IDC_ITEM_START_SECOND), "235959");
    // The stop fields read 000000, a time on the next day rather than anything past 23:59:59.
    EXPECT_EQ(dlg.Text(IDC_ITEM_STOP_HOUR) + dlg.Text(IDC_ITEM_STOP_MINUTE) + dlg.Text(IDC_ITEM_STOP_SECOND), "000000");
    EXPECT_EQ(dlg.SpinRange(IDC_ITEM_YEAR), (std::pair<int, int>{2000, 9999}));
    EXPECT_EQ(dlg.MaxChars(IDC_ITEM_PERCENT), 3);
    EXPECT_EQ(dlg.Browse().bOpen, false);  // a record job saves

    // The parameters dialog is edited on its own; its result reaches the item dialog only through
    // OnParamsEdited.
    CRcdSrcParmDlg params = dlg.MakeParamsDialog(RecordingLineNames{});
    params.OnClick(IDC_RCD_ACCELERATED);
    RcdSrcParams result{};
    ASSERT_TRUE(params.OnOk(&result));
    dlg.OnParamsEdited(result);
    EXPECT_EQ(dlg.Text(IDC_ITEM_PARAMS), "SaM");
    EXPECT_EQ(holder.Params().ShortText(), "S,I,O");  // not before OK
    // Auto name is clicked before OK, as in the accepted record cases, whose job text then ends
    // with an empty file name.
    dlg.OnClick(IDC_ITEM_AUTO_NAME);
    ASSERT_TRUE(dlg.OnOk());
    // The accepted text carries the start 235959 and stop 000000 that Now set.
    EXPECT_EQ(holder.Job().strText, "E R 20000203 235959 Y 000000 0 B,22K,8b,Mo,L,X,S,I,O,Sa4,SaM \"\"");
    EXPECT_STREQ(holder.Job().szParams, "SaM");
}

TEST_F(ScheduleItemDlgTest, StatusListsTheJobsEntries) {
    // Two entries for job 4 and one for job 5; only job 4's entries are expected in the status,
    // each with the fixed clock's time and ending in CRLF.
    ASSERT_TRUE(AppendLogEntry("Job started", kLogStarted, 4));
    ASSERT_TRUE(AppendLogEntry("other job", kLogError, 5));
    ASSERT_TRUE(AppendLogEntry("Job complete", kLogDone, 4));
    CScheduleJobHolder holder;
    ASSERT_TRUE(holder.ParseJob(4, std::string("E R D 100000 Y 103000 0 ") + kDefaults + " \"\"", false));
    CScheduleItemDlg dlg(holder);
    EXPECT_EQ(dlg.Text(IDC_ITEM_STATUS), "2000.02.03 23:59:59  Job started\r\n2000.02.03 23:59:59  Job complete\r\n");
    // The weekday edit of this daily job reads "Sunday", the name WeekdayName gives day 0.
    EXPECT_EQ(dlg.Text(IDC_ITEM_WEEKDAY), "Sunday");
}
