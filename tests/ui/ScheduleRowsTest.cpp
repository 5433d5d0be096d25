/*
 * Checks the seven column texts and the icon that RowTextsOf gives a schedule job at a fixed
 * moment, noon on 3 February 2000, and also checks the weekday names. Make and Auto finish each
 * case's job from the shared job helpers. Make sets play or record, the status letter and the
 * enabled flag, with fixed parameters and file. Auto switches the job to an automatic name.
 */
#include <gtest/gtest.h>

#include <string>

#include "schedule/ScheduleTime.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "ui/ScheduleRows.h"

namespace {

struct RowCase {
    const char* pszName;
    ScheduleJob job;
    const char* pszColumns;  // the seven texts joined by "|"
    ScheduleIcon nIcon;
};

// Every job built here has parameters "S,I,O" and file "take.wav", so those columns vary only with
// play or record and with auto naming; bEnabled defaults to enabled.
ScheduleJob Make(ScheduleJob job, BOOL bPlay, char chStatus, BOOL bEnabled = 1) {
    job.bPlay = bPlay;
    job.chStatus = chStatus;
    job.bEnabled = bEnabled;
    std::snprintf(job.szParams, sizeof(job.szParams), "S,I,O");
    std::snprintf(job.szFile, sizeof(job.szFile), "take.wav");
    return job;
}

ScheduleJob Auto(ScheduleJob job) {
    // The file is cleared to show that the last column's "* Auto *" comes from the flag alone.
    job.bAutoName = 1;
    job.szFile[0] = '\0';
    return job;
}

class ScheduleRowsTest : public testing::TestWithParam<RowCase> {};

}  // namespace

// Now is Thursday 3 February 2000, 12:00:00.
TEST_P(ScheduleRowsTest, ColumnsAndIcon) {
    const RowCase& c = GetParam();
    const ScheduleRowTexts row = RowTextsOf(c.job, MomentOf(vxtest::Time(2000, 2, 3, 12, 0, 0)));
    std::string joined;
    // Columns are joined with "|", the same way pszColumns is written.
    for (const std::string& text : row.strColumn) joined += (joined.empty() ? "" : "|") + text;
    EXPECT_EQ(joined, c.pszColumns);
    EXPECT_EQ(row.nIcon, c.nIcon);
}

// Status '-' reads "Expired" for a once job at 10:00, before noon, but is blank for one at 13:00
// that is still ahead. Empty stop and parameter columns show three spaces. Parameters show only
// for record jobs. A weekly job on day 5 reads "Friday". Being disabled decides the icon even with
// an error status. An unknown status letter 'X' reads "?".
INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleRowsTest,
    testing::Values(
        RowCase{"OncePastWithoutEntry", Make(vxtest::Job(kJobOnce, 10, 0, 0, vxtest::Time(2000, 2, 3)), 1, '-'),
                "Play|Expired|2000.02.03|10:00:00|   |   |take.wav", kIconPast},
        RowCase{"OncePastDone", Make(vxtest::Job(kJobOnce, 10, 0, 0, vxtest::Time(2000, 2, 3)), 1, 'D'),
                "Play|Done|2000.02.03|10:00:00|   |   |take.wav", kIconPast},
        RowCase{"OnceAheadRecord",
                Auto(Make(vxtest::WithStop(vxtest::Job(kJobOnce, 13, 0, 0, vxtest::Time(2000, 2, 3)), 13, 30, 0), 0, '-')),
                "Record|   |2000.02.03|13:00:00|13:30:00|S,I,O|* Auto *", kIconEnabled},
        RowCase{"DailyDisabledError", Make(vxtest::Job(kJobDaily, 8, 0, 0), 1, 'E', 0),
                "Play|Error|Daily|08:00:00|   |   |take.wav", kIconDisabled},
        RowCase{"WeeklyRunning", Make(vxtest::Job(kJobWeekly, 8, 0, 0, {}, 5), 0, 'R'),
                "Record|Running|Friday|08:00:00|   |S,I,O|take.wav", kIconEnabled},
        RowCase{"OddStatus", Make(vxtest::Job(kJobDaily, 8, 0, 0), 1, 'X'), "Play|?|Daily|08:00:00|   |   |take.wav",
                kIconEnabled}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.pszName); });

TEST(ScheduleRowsNamesTest, WeekdaysFromSunday) {
    EXPECT_EQ(WeekdayName(0), "Sunday");
    EXPECT_EQ(WeekdayName(6), "Saturday");
    // Days run 0 to 6 from Sunday; 7 is out of range and gives "?".
    EXPECT_EQ(WeekdayName(7), "?");
}
