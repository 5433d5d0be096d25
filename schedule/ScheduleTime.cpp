/*
 * Converts Gregorian dates to Julian day numbers and back, builds moments from them as day number
 * times 86,400,000 plus milliseconds since midnight, and works out when a job's occurrences start
 * and stop. NextOccurrence picks a job's next start from its kind, OccurrenceToRun adds the
 * 12-hour lateness window on top of it, and StopMomentOf finds the stop for the start chosen.
 * UnixTimeOfMoment passes a moment to the C library, so that the system's time zone rules turn it
 * into epoch seconds.
 */
#include "schedule/ScheduleTime.h"

#include <cmath>

#include "schedule/ScheduleJob.h"

// The year is counted from March: January and February become months 13 and 14 of the year before,
// so the leap day falls at the year's end. Worked: 2000-01-01 gives m 13, y 1999, and 397 + 730134
// + 1 + 4 - 19 + 1721028 = 2451545.
long JulianDay(int nYear, int nMonth, int nDay) {
    long y = nYear;
    long m = nMonth;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    return (306 * m - 3) / 10 + 1461 * y / 4 + nDay + y / 400 - y / 100 + 1721028;
}

// Day 2451545 (2000-01-01) gives 2451546 % 7 = 6, Saturday. Adding 7 and taking % 7 again keeps
// negative day numbers in 0..6.
int WeekdayOfJulianDay(long nJulianDay) { return static_cast<int>(((nJulianDay + 1) % 7 + 7) % 7); }

SYSTEMTIME DateOfJulianDay(long nJulianDay) {
    // The civil-from-days algorithm on days counted from 0000-03-01.
    const long z = nJulianDay - 1721120;
    // Floor division into 400-year eras of 146097 days, so that days before 0000-03-01 also land
    // in the right era.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    // Worked: 2451545 gives z 730425, era 4, doe 146037, yoe 399, doy 306, mp 10, day 1, month 1,
    // and year 399 + 1600 + 1 = 2000.
    const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>(WeekdayOfJulianDay(nJulianDay));
    return st;
}

bool IsValidDate(int nYear, int nMonth, int nDay) {
    if (nYear < 1 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
    return nDay <= kDays[nMonth - 1] + (nMonth == 2 && bLeap ? 1 : 0);
}

bool IsValidTime(int nHour, int nMinute, int nSecond) {
    return nHour >= 0 && nHour <= 23 && nMinute >= 0 && nMinute <= 59 && nSecond >= 0 && nSecond <= 59;
}

double TimeOfDayMs(const SYSTEMTIME& st) {
    return ((st.wHour * 60.0 + st.wMinute) * 60.0 + st.wSecond) * 1000.0 + st.wMilliseconds;
}

double MomentOf(const SYSTEMTIME& st) { return JulianDay(st.wYear, st.wMonth, st.wDay) * kMsPerDay + TimeOfDayMs(st); }

SYSTEMTIME SystemTimeOfMoment(double dMoment) {
    const double dDay = std::floor(dMoment / kMsPerDay);
    SYSTEMTIME st = DateOfJulianDay(static_cast<long>(dDay));
    auto ms = static_cast<std::int64_t>(dMoment - dDay * kMsPerDay);
    st.wMilliseconds = static_cast<WORD>(ms % 1000);
    ms /= 1000;
    st.wSecond = static_cast<WORD>(ms % 60);
    ms /= 60;
    st.wMinute = static_cast<WORD>(ms % 60);
    st.wHour = static_cast<WORD>(ms / 60);
    return st;
}

double NowMoment() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return MomentOf(st);
}

double NextOccurrence(const ScheduleJob& job, double t) {
    const double dDay = std::floor(t / kMsPerDay);
    const double dTod = std::trunc(std::fmod(t, kMsPerDay));
    const double s = TimeOfDayMs(job.stStart);
    switch (job.nKind) {
        case kJobOnce:
            return JulianDay(job.stStart.wYear, job.stStart.wMonth, job.stStart.wDay) * kMsPerDay + s;
        case kJobDaily:
            // dTod is t's time of day cut to whole milliseconds. A start equal to it stays on t's
            // day, and only an earlier start moves to the next day.
            return (s < dTod ? dDay + 1 : dDay) * kMsPerDay + s;
        default: {
            const long nDay = static_cast<long>(dDay);
            // (nDay + 1) % 7 is the weekday of t's day. Worked: t on a Saturday (6) with a Monday
            // start (1) gives ((1 - 6) % 7 + 7) % 7 = 2 days ahead.
            long nDelta = ((job.stStart.wDayOfWeek - (nDay + 1) % 7) % 7 + 7) % 7;
            if (nDelta == 0 && s < dTod) nDelta = 7;
            return (dDay + static_cast<double>(nDelta)) * kMsPerDay + s;
        }
    }
}

bool OccurrenceToRun(const ScheduleJob& job, double dNow, double* pdStart) {
    // Searching from 12 hours back lets a start missed by up to 12 hours still run. A daily 08:00
    // job checked at 19:00 searches from 07:00 and gets today's 08:00.
    const double t0 = dNow - kMaxStartDelayMs;
    *pdStart = NextOccurrence(job, t0);
    return *pdStart >= t0;
}

double StopMomentOf(const ScheduleJob& job, double dStart) {
    if (!job.bStopAt) return 0;
    const double s = std::fmod(dStart, kMsPerDay);
    const double e = TimeOfDayMs(job.stStop);
    // Worked: a start at 22:00 with a stop at 02:00 gives e - s = -20 hours, so the stop falls 4
    // hours after the start.
    return e > s ? dStart + (e - s) : dStart + (e - s) + kMsPerDay;
}

std::time_t UnixTimeOfMoment(double dMoment) {
    const SYSTEMTIME st = SystemTimeOfMoment(dMoment);
    std::tm tm{};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // tm_isdst -1 leaves it to mktime to decide whether daylight saving applies at that local
    // time.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}
