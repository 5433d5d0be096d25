#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "schedule/JobPlan.h"
#include "schedule/ScheduleTime.h"
#include "tests/schedule/ScheduleTestSupport.h"

namespace {

using vxtest::Job;
using vxtest::Time;
using vxtest::WithStop;

std::string Text(double dMoment) {
    const SYSTEMTIME st = SystemTimeOfMoment(dMoment);
    char sz[40];
    std::snprintf(sz, sizeof(sz), "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return sz;
}

}  // namespace

TEST(ScheduleTimeTest, JulianDayAndWeekdayAndBack) {
    const struct {
        int y, m, d;
        long nJdn;
        int nWeekday;
    } cases[] = {
        {2000, 1, 1, 2451545, 6},  {1999, 12, 31, 2451544, 5}, {2000, 2, 13, 2451588, 0}, {2000, 2, 29, 2451604, 2},
        {2000, 3, 1, 2451605, 3},  {1900, 3, 1, 2415080, 4},   {2024, 2, 29, 2460370, 4}, {2026, 12, 13, 2461388, 0},
        {1, 1, 1, 1721426, 1},     {9999, 12, 31, 5373484, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JulianDay(c.y, c.m, c.d), c.nJdn) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(WeekdayOfJulianDay(c.nJdn), c.nWeekday) << c.nJdn;
        const SYSTEMTIME st = DateOfJulianDay(c.nJdn);
        EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, c.y * 10000 + c.m * 100 + c.d);
    }
    // Every day of four centuries goes there and back.
    for (long n = JulianDay(1900, 1, 1); n < JulianDay(2300, 1, 1); ++n) {
        const SYSTEMTIME st = DateOfJulianDay(n);
        ASSERT_TRUE(IsValidDate(st.wYear, st.wMonth, st.wDay)) << n;
        ASSERT_EQ(JulianDay(st.wYear, st.wMonth, st.wDay), n);
    }
}

TEST(ScheduleTimeTest, OnlyRealDatesAndTimesAreValid) {
    const struct {
        int a, b, c;
        bool bDate, bTime;
    } cases[] = {
        {2000, 2, 29, true, false}, {2024, 2, 29, true, false}, {1900, 2, 29, false, false}, {2023, 2, 29, false, false},
        {2000, 2, 30, false, false}, {2023, 4, 31, false, false}, {2023, 13, 1, false, false}, {2023, 0, 1, false, false},
        {2023, 1, 0, false, false}, {23, 59, 59, false, true},    {24, 0, 0, false, false},     {0, 60, 0, false, false},
        {0, 0, 60, false, false},  {0, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidDate(c.a, c.b, c.c), c.bDate) << c.a << "-" << c.b << "-" << c.c;
        EXPECT_EQ(IsValidTime(c.a, c.b, c.c), c.bTime) << c.a << ":" << c.b << ":" << c.c;
    }
}

TEST(ScheduleTimeTest, NextOccurrenceOfEachKind) {
    const struct {
        ScheduleJob job;
        SYSTEMTIME asked;
        const char* pszNext;
    } cases[] = {
        // Once: its own start, whatever the moment asked.
        {Job(kJobOnce, 8, 0, 0, Time(2000, 2, 14)), Time(2001, 1, 1), "2000-02-14 08:00:00"},
        // Daily: today while not passed (equal counts as not passed), else tomorrow.
        {Job(kJobDaily, 10, 0, 0), Time(2000, 2, 13, 10, 0, 0), "2000-02-13 10:00:00"},
        {Job(kJobDaily, 10, 0, 0), Time(2000, 2, 13, 10, 0, 1), "2000-02-14 10:00:00"},
        {Job(kJobDaily, 0, 0, 0), Time(2000, 1, 31, 0, 0, 1), "2000-02-01 00:00:00"},
        {Job(kJobDaily, 6, 0, 0), Time(1999, 12, 31, 23, 0, 0), "2000-01-01 06:00:00"},
        {Job(kJobDaily, 6, 0, 0), Time(2000, 2, 28, 7, 0, 0), "2000-02-29 06:00:00"},
        {Job(kJobDaily, 6, 0, 0), Time(2000, 2, 29, 7, 0, 0), "2000-03-01 06:00:00"},
        {Job(kJobDaily, 6, 0, 0), Time(2100, 2, 28, 7, 0, 0), "2100-03-01 06:00:00"},
        // Weekly on Sunday 08:00.
        {Job(kJobWeekly, 8, 0, 0, {}, 0), Time(2000, 2, 13, 7, 59, 59), "2000-02-13 08:00:00"},
        {Job(kJobWeekly, 8, 0, 0, {}, 0), Time(2000, 2, 13, 8, 0, 1), "2000-02-20 08:00:00"},
        {Job(kJobWeekly, 8, 0, 0, {}, 0), Time(2000, 2, 14, 0, 0, 0), "2000-02-20 08:00:00"},
        // Weekly on Saturday across the year's end, and onto a leap day (Tuesday).
        {Job(kJobWeekly, 12, 0, 0, {}, 6), Time(1999, 12, 29), "2000-01-01 12:00:00"},
        {Job(kJobWeekly, 12, 0, 0, {}, 2), Time(2000, 2, 24), "2000-02-29 12:00:00"},
        {Job(kJobWeekly, 12, 0, 0, {}, 3), Time(2023, 12, 28), "2024-01-03 12:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(NextOccurrence(c.job, MomentOf(c.asked))), c.pszNext) << Text(MomentOf(c.asked));
    }
}

// What the runner makes of a job started at a moment: the occurrence at most
// 12 hours back, the stop moment, the timer; and the jobs it must refuse.
TEST(ScheduleTimeTest, JobPlanFollowsTheTwelveHourRuleAndRefusesEndlessJobs) {
    const ScheduleJob daily = WithStop(Job(kJobDaily, 10, 0, 0), 10, 30, 0);
    const struct {
        ScheduleJob job;
        SYSTEMTIME now;
        JobPlanVerdict eVerdict;
        const char* pszStart;
        DWORD dwTimeMs;
    } cases[] = {
        {daily, Time(2000, 2, 3, 10, 0, 5), JobPlanVerdict::Run, "2000-02-03 10:00:00", 1795000},
        // 13 hours late: the next day's occurrence, started now, until its stop.
        {daily, Time(2000, 2, 3, 23, 0, 0), JobPlanVerdict::Run, "2000-02-04 10:00:00", 41400000},
        {WithStop(Job(kJobDaily, 23, 0, 0), 1, 0, 0), Time(2000, 2, 3, 23, 0, 0), JobPlanVerdict::Run, "2000-02-03 23:00:00", 7200000},
        {WithStop(Job(kJobDaily, 23, 0, 0), 23, 0, 0), Time(2000, 2, 3, 23, 0, 0), JobPlanVerdict::Run, "2000-02-03 23:00:00", 86400000},
        {WithStop(Job(kJobOnce, 9, 0, 0, Time(2000, 2, 3)), 9, 10, 0), Time(2000, 2, 3, 22, 0, 0), JobPlanVerdict::Overdue, "", 0},
        {WithStop(Job(kJobOnce, 9, 0, 0, Time(2000, 2, 3)), 9, 10, 0), Time(2000, 2, 3, 20, 0, 0), JobPlanVerdict::StopExpired, "", 0},
        // A once-job started before its date runs at once until its own stop.
        {WithStop(Job(kJobOnce, 9, 0, 0, Time(2000, 2, 4)), 9, 10, 0), Time(2000, 2, 3, 9, 0, 0), JobPlanVerdict::Run,
         "2000-02-04 09:00:00", 87000000},
        // A play job without a stop ends with its file; a record job must not run.
        {Job(kJobDaily, 10, 0, 0), Time(2000, 2, 3, 10, 0, 5), JobPlanVerdict::Run, "2000-02-03 10:00:00", 0},
        {[] { ScheduleJob j = Job(kJobDaily, 10, 0, 0); j.bPlay = 0; return j; }(), Time(2000, 2, 3, 10, 0, 5), JobPlanVerdict::NoEnd, "", 0},
        // Fifty days ahead does not fit a 32-bit millisecond timer.
        {WithStop(Job(kJobOnce, 9, 0, 0, Time(2000, 3, 24)), 9, 10, 0), Time(2000, 2, 3, 9, 0, 0), JobPlanVerdict::TooLong, "", 0},
        {WithStop(Job(kJobOnce, 9, 0, 0, Time(2000, 3, 12)), 9, 10, 0), Time(2000, 2, 3, 9, 0, 0), JobPlanVerdict::Run,
         "2000-03-12 09:00:00", 3283800000u},
    };
    for (const auto& c : cases) {
        const JobPlan plan = PlanScheduledJob(c.job, MomentOf(c.now));
        EXPECT_EQ(plan.eVerdict, c.eVerdict) << c.job.nKind << " at " << Text(MomentOf(c.now));
        if (c.eVerdict != JobPlanVerdict::Run) {
            EXPECT_NE(JobPlanMessage(plan.eVerdict)[0], '\0');
            continue;
        }
        EXPECT_EQ(Text(plan.dStart), c.pszStart);
        EXPECT_EQ(plan.dwTimeMs, c.dwTimeMs) << c.pszStart;
    }
}

// Moments are wall-clock times: a daily 08:00 start stays at 08:00 across the
// change to summer time and back, and the real time between two starts is 23
// or 25 hours there.
TEST(ScheduleTimeTest, DailyStartKeepsItsWallClockTimeAcrossDaylightSaving) {
    const char* pszOld = std::getenv("TZ");
    const std::string old = pszOld != nullptr ? pszOld : "";
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    const ScheduleJob job = Job(kJobDaily, 8, 0, 0);
    const struct {
        SYSTEMTIME after;
        double dHours;
    } cases[] = {
        {Time(2026, 3, 28, 8, 0, 1), 23},  // spring forward on Sunday 29 March
        {Time(2026, 10, 24, 8, 0, 1), 25}, // back on Sunday 25 October
        {Time(2026, 6, 1, 8, 0, 1), 24},
    };
    for (const auto& c : cases) {
        const double dFirst = NextOccurrence(job, MomentOf(c.after) - 2000);
        const double dNext = NextOccurrence(job, MomentOf(c.after));
        EXPECT_EQ(Text(dNext).substr(11), "08:00:00");
        EXPECT_EQ(dNext - dFirst, kMsPerDay);
        EXPECT_EQ(std::difftime(UnixTimeOfMoment(dNext), UnixTimeOfMoment(dFirst)), c.dHours * 3600) << Text(dNext);
    }
    // A start in the skipped hour happens when the clock jumps past it.
    const double d0230 = MomentOf(Time(2026, 3, 29, 2, 30, 0));
    EXPECT_EQ(UnixTimeOfMoment(d0230), UnixTimeOfMoment(MomentOf(Time(2026, 3, 29, 3, 30, 0))));
    if (pszOld != nullptr) {
        ::setenv("TZ", old.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}
