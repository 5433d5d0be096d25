#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FakeMessageBoxHost.h"
#include "launcher/LauncherCore.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "schedule/Log.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace {

using vxtest::Job;
using vxtest::Time;

class FakeStarter final : public IJobStarter {
public:
    bool StartJob(DWORD nJob, std::string* pWhy) override {
        if (m_failing.contains(nJob)) {
            *pWhy = "no such program";
            return false;
        }
        m_started.push_back(nJob);
        m_running.insert(nJob);
        return true;
    }
    bool IsJobRunning(DWORD nJob) override { return m_running.contains(nJob); }

    std::vector<DWORD> m_started;
    std::set<DWORD> m_running;
    std::set<DWORD> m_failing;
};

ScheduleJob Numbered(ScheduleJob job, DWORD nNumber, bool bEnabled = true) {
    job.nNumber = nNumber;
    job.bEnabled = bEnabled ? 1 : 0;
    return job;
}

class LauncherCoreTest : public testing::Test {
protected:
    // Checks at a local time, with the clock there so that log entries carry it.
    DWORD CheckAt(const SYSTEMTIME& st) {
        m_clock.Set(st);
        return m_core.Check(MomentOf(st));
    }
    // The log's entries as "job type text".
    static std::vector<std::string> LogLines() {
        CRegCache log;
        log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        std::vector<std::string> lines;
        log.Rewind();
        while (const RegValue* pValue = log.Next()) {
            if (const auto entry = ParseLogEntry(*pValue, nullptr)) {
                lines.push_back(std::to_string(entry->nJobNumber) + " " + entry->chType + " " + *entry->pText);
            }
        }
        return lines;
    }

    vxtest::TempDir m_dir;
    ScopedFakeMessageBoxes m_boxes;
    vxtest::ScopedLocalTime m_clock{Time(2026, 3, 2)};
    FakeStarter m_starter;
    CLauncherCore m_core{m_starter};
};

}  // namespace

TEST_F(LauncherCoreTest, StartsEachJobOnceAtItsTimeAndSleepsUntilTheNext) {
    m_core.SetJobs({Numbered(Job(kJobDaily, 10, 0, 0), 1), Numbered(Job(kJobDaily, 10, 0, 0), 2, false),
                    Numbered(Job(kJobWeekly, 10, 0, 30, {}, 1), 3), Numbered(Job(kJobOnce, 12, 0, 0, Time(2026, 3, 2)), 4)});
    EXPECT_EQ(CheckAt(Time(2026, 3, 2, 9, 59, 59)), 1000u);  // Monday
    EXPECT_TRUE(m_starter.m_started.empty());
    EXPECT_EQ(CheckAt(Time(2026, 3, 2, 10, 0, 0)), 30000u);
    EXPECT_EQ(m_starter.m_started, std::vector<DWORD>{1});
    EXPECT_EQ(CheckAt(Time(2026, 3, 2, 10, 0, 31)), kLauncherMaxSleepMs);
    EXPECT_EQ(m_starter.m_started, (std::vector<DWORD>{1, 3}));
    m_starter.m_running.clear();
    CheckAt(Time(2026, 3, 2, 11, 0, 0));
    CheckAt(Time(2026, 3, 2, 12, 0, 0));
    CheckAt(Time(2026, 3, 3, 10, 0, 5));
    EXPECT_EQ(m_starter.m_started, (std::vector<DWORD>{1, 3, 4, 1}));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(LauncherCoreTest, NeverStartsAJobThatStillRuns) {
    m_core.SetJobs({Numbered(Job(kJobDaily, 10, 0, 0), 1)});
    CheckAt(Time(2026, 3, 2, 10, 0, 0));
    CheckAt(Time(2026, 3, 3, 10, 0, 0));  // still recording since yesterday
    EXPECT_EQ(m_starter.m_started, std::vector<DWORD>{1});
    EXPECT_EQ(LogLines(), std::vector<std::string>{"1 E Scheduled start at 2026-03-03 10:00:00 skipped: the job still runs"});
}

// After a suspend: a start less than 12 hours late is made up, a later one
// is logged as missed; a job that cannot start is logged.
TEST_F(LauncherCoreTest, MissedStartsAreMadeUpWithinTwelveHoursAndLoggedAfter) {
    m_core.SetJobs({Numbered(Job(kJobDaily, 10, 0, 0), 1), Numbered(Job(kJobDaily, 12, 0, 0), 2), Numbered(Job(kJobDaily, 13, 0, 0), 3)});
    m_starter.m_failing.insert(3);
    CheckAt(Time(2026, 3, 2, 9, 0, 0));
    CheckAt(Time(2026, 3, 2, 23, 30, 0));  // asleep since 9:00
    EXPECT_EQ(m_starter.m_started, std::vector<DWORD>{2});
    m_starter.m_running.clear();
    CheckAt(Time(2026, 3, 2, 23, 30, 1));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "1 E Scheduled start at 2026-03-02 10:00:00 was missed",
                  "3 E Scheduled start at 2026-03-02 13:00:00 is made up late, after the late starts before it: they run one at a time",
                  "3 E Cannot start the job scheduled at 2026-03-02 13:00:00: no such program"}));
}

// After a long power-off the late starts of many jobs do not all start at
// once: one at a time, each once the one before has ended, and the log says
// why the others wait. A start on time is not held up by them.
TEST_F(LauncherCoreTest, LateStartsAreMadeUpOneAtATime) {
    m_core.SetJobs({Numbered(Job(kJobDaily, 10, 0, 0), 1), Numbered(Job(kJobDaily, 11, 0, 0), 2),
                    Numbered(Job(kJobDaily, 12, 0, 0), 3), Numbered(Job(kJobDaily, 15, 0, 5), 4)});
    EXPECT_LE(CheckAt(Time(2026, 3, 2, 15, 0, 0)), CLauncherCore::kMakeUpPollMs);
    EXPECT_EQ(m_starter.m_started, std::vector<DWORD>{1});
    EXPECT_EQ(LogLines().size(), 2u);
    CheckAt(Time(2026, 3, 2, 15, 0, 5));  // job 1 still runs
    EXPECT_EQ(m_starter.m_started, (std::vector<DWORD>{1, 4}));
    m_starter.m_running.erase(1);
    CheckAt(Time(2026, 3, 2, 15, 0, 6));
    EXPECT_EQ(m_starter.m_started, (std::vector<DWORD>{1, 4, 2}));
    m_starter.m_running.erase(2);
    EXPECT_EQ(CheckAt(Time(2026, 3, 2, 15, 0, 7)), kLauncherMaxSleepMs);  // nothing waits any more
    EXPECT_EQ(m_starter.m_started, (std::vector<DWORD>{1, 4, 2, 3}));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "2 E Scheduled start at 2026-03-02 11:00:00 is made up late, after the late starts before it: they run one at a time",
                  "3 E Scheduled start at 2026-03-02 12:00:00 is made up late, after the late starts before it: they run one at a time"}));
}

// At its first check the launcher looks 12 hours back: what ran meanwhile
// (its entries are in the log) is not started again.
TEST_F(LauncherCoreTest, FirstCheckMakesUpOnlyWhatDidNotRun) {
    m_clock.Set(Time(2026, 3, 2, 10, 0, 2));
    ASSERT_TRUE(AppendLogEntry(kJobStartedText, kLogStarted, 1));
    m_core.SetJobs({Numbered(Job(kJobDaily, 10, 0, 0), 1), Numbered(Job(kJobDaily, 11, 0, 0), 2),
                    Numbered(Job(kJobOnce, 1, 0, 0, Time(2026, 3, 2)), 3)});
    CheckAt(Time(2026, 3, 2, 15, 0, 0));
    EXPECT_EQ(m_starter.m_started, std::vector<DWORD>{2});
}

// Across the end of summer time the clock passes 02:30 twice; the job starts
// once. Across its start, a start in the skipped hour is made when the clock
// jumps past it.
TEST_F(LauncherCoreTest, DaylightSavingChangesStartEachJobOnce) {
    m_core.SetJobs({Numbered(Job(kJobDaily, 2, 30, 0), 1)});
    CheckAt(Time(2026, 10, 25, 2, 29, 0));
    CheckAt(Time(2026, 10, 25, 2, 59, 59));
    m_starter.m_running.clear();
    CheckAt(Time(2026, 10, 25, 2, 0, 0));  // clocks go back
    CheckAt(Time(2026, 10, 25, 2, 30, 0));
    CheckAt(Time(2026, 10, 25, 3, 0, 0));
    EXPECT_EQ(m_starter.m_started, std::vector<DWORD>{1});
    m_starter.m_running.clear();
    CheckAt(Time(2027, 3, 28, 1, 59, 59));
    CheckAt(Time(2027, 3, 28, 3, 0, 0));  // clocks go forward
    EXPECT_EQ(m_starter.m_started, (std::vector<DWORD>{1, 1}));
}
