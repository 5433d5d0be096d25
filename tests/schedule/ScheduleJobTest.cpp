/*
 * These tests cover scheduled jobs. They check the text format that a job is stored in, how it is
 * parsed and rebuilt, conflicts between start times, a job's status taken from the log, and the
 * deletion of completed once-jobs. Jobs and log entries are put straight into the store, and
 * ReadJobs and DeleteCompletedJobs then read both keys. Message boxes are faked, so values that
 * look like jobs but are not can be counted as reports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/FakeMessageBoxHost.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "schedule/Log.h"
#include "schedule/ScheduleJob.h"
#include "settings/RegCache.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "tests/support/FakeClock.h"

namespace {

// A normalised text always carries this parameter list, whatever the parameters that were parsed.
constexpr const char* kDefaults = "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O";

class ScheduleJobTest : public testing::Test {
protected:
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
        return texts;
    }
    static void Put(const char* pszKey, const std::vector<std::pair<std::string, std::string>>& texts,
                    const std::vector<std::pair<std::string, DWORD>>& numbers = {}) {
        vxtest::PutValues(pszKey, texts, numbers);
    }

    vxtest::TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
};

}  // namespace

// The fields are two letters, a day (D, Wn or YYYYMMDD), a start hhmmss, Y or N, a stop hhmmss, a
// percent from 0 to 999, the parameters and a quoted file. W7, 30 February, 29 February 2023,
// 240000, minute 60, a percent of 1000 and unquoted or trailing text are all rejected.
TEST_F(ScheduleJobTest, StoredTextsParseAndComeBackNormalised) {
    const struct {
        const char* pszText;
        const char* pszNormalised;  // null: invalid
    } cases[] = {
        {"E R D 230000 Y 233000 90 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"\"", "E R D 230000 Y 233000 90 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"\""},
        {"E P 20000214 080000 N 000000 0 S,I,O \"C:\\sounds\\wake up.wav\"",
         "E P 20000214 080000 N 000000 0 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"C:\\sounds\\wake up.wav\""},
        // The older layout without the percent: normalization off.
        {"D R W3 070000 N 123456 S,I,O \"a.wav\"", "D R W3 070000 N 000000 0 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"a.wav\""},
        {"E R 20240229 000000 Y 235959 999 S,I,O \"\"", "E R 20240229 000000 Y 235959 999 B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O \"\""},
        {"E R W7 070000 N 000000 0 S,I,O \"\"", nullptr},
        {"E R 2000023 070000 N 000000 0 S,I,O \"\"", nullptr},
        {"E R 20000230 070000 N 000000 0 S,I,O \"\"", nullptr},
        {"E R 20230229 070000 N 000000 0 S,I,O \"\"", nullptr},
        {"E R D 240000 N 000000 0 S,I,O \"\"", nullptr},
        {"E R D 070000 Y 076000 0 S,I,O \"\"", nullptr},
        {"E R D 070000 X 000000 0 S,I,O \"\"", nullptr},
        {"X R D 070000 N 000000 0 S,I,O \"\"", nullptr},
        {"E Q D 070000 N 000000 0 S,I,O \"\"", nullptr},
        {"E R D 070000 N 000000 1000 S,I,O \"\"", nullptr},
        {"E R D 070000 N 000000 0 NOT,PARAMS \"\"", nullptr},
        {"E R D 070000 N 000000 0 S,I,O \"unclosed", nullptr},
        {"E R D 070000 N 000000 0 S,I,O \"a\"b", nullptr},
        {"E R D 070000 N 000000 0 S,I,O a.wav", nullptr},
        {"E R D 070000 N 000000 0 S,I,O \"a\" extra", nullptr},
        {"E R D 070000 N", nullptr},
        {"\"E\" R D 070000 N 000000 0 S,I,O \"\"", nullptr},
    };
    for (const auto& c : cases) {
        CScheduleJobHolder holder;
        // The parse takes job number 12 and passes false, so no log is read for a status.
        const bool bOk = holder.ParseJob(12, c.pszText, false);
        EXPECT_EQ(bOk, c.pszNormalised != nullptr) << c.pszText;
        if (bOk && c.pszNormalised != nullptr) {
            EXPECT_EQ(holder.Job().strText, c.pszNormalised);
        }
    }
    CScheduleJobHolder holder;
    // 2000-02-14 is a Monday, so wDayOfWeek is derived as 1. szParams keeps "S,I,O" even though
    // the normalised text carries kDefaults.
    ASSERT_TRUE(holder.ParseJob(7, "E P 20000214 080000 Y 083000 55 S,I,O \"C:\\sounds\\wake up.wav\"", false));
    const ScheduleJob& job = holder.Job();
    EXPECT_EQ(job.nNumber, 7u);
    EXPECT_TRUE(job.bPlay);
    EXPECT_EQ(job.nKind, kJobOnce);
    EXPECT_EQ(job.stStart.wYear * 10000 + job.stStart.wMonth * 100 + job.stStart.wDay, 20000214);
    EXPECT_EQ(job.stStart.wDayOfWeek, 1);
    EXPECT_EQ(job.stStop.wHour * 100 + job.stStop.wMinute, 830);
    EXPECT_TRUE(job.bNormalize);
    EXPECT_EQ(job.nPercent, 55);
    EXPECT_FALSE(job.bAutoName);
    EXPECT_STREQ(job.szFile, "C:\\sounds\\wake up.wav");
    EXPECT_STREQ(job.szParams, "S,I,O");
    // No log was read, so the status is '-'.
    EXPECT_EQ(job.chStatus, '-');
}

TEST_F(ScheduleJobTest, NewDefaultsAndBuiltText) {
    FakeClock clock;
    clock.SetLocalTime(vxtest::Time(2000, 2, 3, 23, 57, 24));
    // A new job takes its date from this clock, so the clock is installed before the parse and
    // removed at the end.
    SetClockForTesting(&clock);
    CScheduleJobHolder holder;
    // An empty text makes a new job: E, play, once on today's date, times of zero and the default
    // parameters.
    ASSERT_TRUE(holder.ParseJob(0, "", false));
    holder.BuildJobText();
    EXPECT_EQ(holder.Job().strText, std::string("E P 20000203 000000 N 000000 0 ") + kDefaults + " \"\"");
    ScheduleJob& job = holder.Job();
    job.bPlay = 0;
    job.nKind = kJobWeekly;
    job.stStart.wDayOfWeek = 5;
    job.bAutoName = 1;
    std::snprintf(job.szFile, sizeof(job.szFile), "dropped.wav");
    holder.BuildJobText();
    // Switching to record, weekly on day 5 and auto-named gives "R W5", and the file written is ""
    // rather than the name set in szFile.
    EXPECT_EQ(job.strText, std::string("E R W5 000000 N 000000 0 ") + kDefaults + " \"\"");
    job.nKind = 9;
    holder.BuildJobText();
    // An unknown kind 9 builds "?" in the day field rather than failing.
    EXPECT_EQ(job.strText.substr(0, 6), "E R ? ");
    SetClockForTesting(nullptr);
}

// Jobs conflict when they share a start second on some shared day. 2000-02-13 is a Sunday, so a
// once-job on it meets weekly day 0 but not day 1. A once-job in 2031 still meets a daily job.
TEST_F(ScheduleJobTest, StartConflicts) {
    using vxtest::Job;
    using vxtest::Time;
    const ScheduleJob daily = Job(kJobDaily, 10, 0, 0);
    const ScheduleJob onceSunday = Job(kJobOnce, 10, 0, 0, Time(2000, 2, 13));
    const struct {
        std::vector<ScheduleJob> jobs;
        bool bConflict;
    } cases[] = {
        {{daily, Job(kJobDaily, 10, 0, 0)}, true},
        {{daily, Job(kJobDaily, 10, 0, 1)}, false},
        {{Job(kJobOnce, 10, 0, 0, Time(2031, 7, 9)), daily}, true},
        {{onceSunday, Job(kJobWeekly, 10, 0, 0, {}, 0)}, true},
        {{Job(kJobWeekly, 10, 0, 0, {}, 1), onceSunday}, false},
        {{Job(kJobWeekly, 10, 0, 0, {}, 3), Job(kJobWeekly, 10, 0, 0, {}, 3)}, true},
        {{Job(kJobWeekly, 10, 0, 0, {}, 3), Job(kJobWeekly, 10, 0, 0, {}, 4)}, false},
        {{onceSunday, Job(kJobOnce, 10, 0, 0, Time(2000, 2, 13))}, true},
        {{onceSunday, Job(kJobOnce, 10, 0, 0, Time(2000, 2, 14))}, false},
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FindStartConflict(c.jobs), c.bConflict) << c.jobs.size();
    int nLater = -1, nEarlier = -1;
    // Two pairs conflict here, (1,2) at 11:00 and (0,3) at 10:00. The pair reported is (0,3), with
    // the larger index in nLater.
    ASSERT_TRUE(FindStartConflict({daily, Job(kJobDaily, 11, 0, 0), Job(kJobDaily, 11, 0, 0), Job(kJobDaily, 10, 0, 0)}, &nLater, &nEarlier));
    EXPECT_EQ(nLater, 3);
    EXPECT_EQ(nEarlier, 0);
}

// The status is the type of the job's last log entry; completed once-jobs
// go when "DeleteWhenDone" is on; values that look like jobs but are not are
// reported and kept.
TEST_F(ScheduleJobTest, StoreStatusAndDeletionOfCompletedJobs) {
    const std::string once = std::string("E R 20000203 100000 Y 103000 0 ") + kDefaults + " \"\"";
    const std::string daily = std::string("E R D 100000 Y 103000 0 ") + kDefaults + " \"\"";
    // JobValueName(5) is cut short and Sched_x is not a job name, so each must be reported once
    // and left out of the list.
    Put(kSchedKey, {{JobValueName(1), once}, {JobValueName(2), daily}, {JobValueName(3), once}, {JobValueName(4), once},
                    {"Sched_x", once}, {JobValueName(5), "E R W9"}});
    Put(kLogKey, {{"Log_0000000001_2000_2_3_10_0_0_1_R", "Job started"},
                  {"Log_0000000002_2000_2_3_10_0_1_1_E", "oops"},
                  {"Log_0000000003_2000_2_3_10_30_0_1_D", "Job complete"},
                  {"Log_0000000004_2000_2_3_10_0_0_2_R", "Job started"},
                  {"Log_0000000005_2000_2_3_10_30_0_2_D", "Job complete"},
                  {"Log_0000000006_2000_2_3_10_0_0_3_R", "Job started"},
                  {"Log_0000000007_2000_2_30_10_0_0_4_D", "malformed: 30 February"}});
    {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
        const std::vector<ScheduleJob> jobs = ReadJobs(cache);
        ASSERT_EQ(jobs.size(), 4u);
        // Job 1's entries are R, E and D, and its last by number is D. Job 2 ends with D, and job
        // 3 has only R. Job 4's only entry is malformed, so its status is '-'.
        const std::string statuses = {jobs[0].chStatus, jobs[1].chStatus, jobs[2].chStatus, jobs[3].chStatus};
        EXPECT_EQ(statuses, "DDR-");
        const std::vector<std::string> boxes = Boxes();
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const std::string& s) { return s.find("Sched_x") != std::string::npos; }), 1);
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [](const std::string& s) { return s.find("Sched_0000000005") != std::string::npos; }),
                  1);
    }
    // Off (absent): nothing goes.
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    DeleteCompletedJobs(cache);
    // Put writes through another cache, so this one is reloaded before it is checked, both here
    // and after each deletion.
    cache.Reload();
    EXPECT_NE(cache.Get(JobValueName(1)), nullptr);
    // With DeleteWhenDone set, the once-job with status D is deleted; the daily one and the
    // running one are kept.
    Put(kSchedKey, {}, {{"DeleteWhenDone", 1}});
    cache.Reload();
    DeleteCompletedJobs(cache);
    cache.Reload();
    EXPECT_EQ(cache.Get(JobValueName(1)), nullptr) << "a completed once-job";
    EXPECT_NE(cache.Get(JobValueName(2)), nullptr) << "a daily job stays";
    EXPECT_NE(cache.Get(JobValueName(3)), nullptr) << "a running job stays";
    EXPECT_NE(cache.Get(JobValueName(5)), nullptr) << "a malformed value stays";
    EXPECT_NE(cache.Get("Sched_x"), nullptr);
}

TEST_F(ScheduleJobTest, OnceJobMovedAfterItRanIsPendingAgainAndKept) {
    // Job 1 ran on 3 February and was then moved to the 5th; job 2 ran at
    // its own start, which an entry of the same second still counts for.
    Put(kSchedKey, {{JobValueName(1), std::string("E R 20000205 100000 Y 103000 0 ") + kDefaults + " \"\""},
                    {JobValueName(2), std::string("E R 20000203 100000 Y 103000 0 ") + kDefaults + " \"\""}},
        {{"DeleteWhenDone", 1}});
    Put(kLogKey, {{"Log_0000000001_2000_2_3_10_0_0_1_R", "Job started"},
                  {"Log_0000000002_2000_2_3_10_30_0_1_D", "Job complete"},
                  {"Log_0000000003_2000_2_3_10_0_0_2_R", "Job started"},
                  {"Log_0000000004_2000_2_3_10_30_0_2_D", "Job complete"}});
    CScheduleJobHolder holder;
    // Job 1's entries are dated the 3rd, before its new start on the 5th, so they do not count and
    // it stays pending.
    ASSERT_TRUE(holder.ParseJob(1, std::string("E R 20000205 100000 Y 103000 0 ") + kDefaults + " \"\"", true));
    EXPECT_EQ(holder.Job().chStatus, '-');
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    const std::vector<ScheduleJob> jobs = ReadJobs(cache);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].chStatus, '-');
    // Job 2's "Job started" entry is in the very second it starts, 10:00:00 on the 3rd, so it
    // counts and the job is done.
    EXPECT_EQ(jobs[1].chStatus, 'D');
    DeleteCompletedJobs(cache);
    cache.Reload();
    EXPECT_NE(cache.Get(JobValueName(1)), nullptr) << "moved: it still has to run";
    EXPECT_EQ(cache.Get(JobValueName(2)), nullptr);
}
