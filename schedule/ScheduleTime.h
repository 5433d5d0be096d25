// The date and time arithmetic of schedules. A moment is a local time held
// as a double: Julian day number x 86,400,000 + milliseconds since midnight.
// Moments are wall-clock times: a daily start at 08:00 is at 08:00 on every
// day, whatever the offset from universal time that day. Any thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/base/Clock.h"
#include "platform/base/WinTypes.h"

struct ScheduleJob;

inline constexpr double kMsPerDay = 86400000.0;
// The runner accepts an occurrence at most this late.
inline constexpr double kMaxStartDelayMs = 43200000.0;

// The Julian day number of a Gregorian date (2000-01-01 gives 2451545).
long JulianDay(int nYear, int nMonth, int nDay);
// 0 Sunday .. 6 Saturday.
int WeekdayOfJulianDay(long nJulianDay);
// The date of a Julian day number, with its weekday; the time fields 0.
SYSTEMTIME DateOfJulianDay(long nJulianDay);

// Exactly the real Gregorian dates (years 1 to 9999), and the times of day
// with hour 0..23, minute and second 0..59.
bool IsValidDate(int nYear, int nMonth, int nDay);
bool IsValidTime(int nHour, int nMinute, int nSecond);

// The moment of a local date and time, and back.
double MomentOf(const SYSTEMTIME& st);
SYSTEMTIME SystemTimeOfMoment(double dMoment);
// The local time now (through the program's clock) as a moment.
double NowMoment();

// Milliseconds since midnight of a start or stop time.
double TimeOfDayMs(const SYSTEMTIME& st);

// The first start of the job at or after moment t: a once-job's own start
// whatever t is; a start equal to t's time of day counts as not passed.
double NextOccurrence(const ScheduleJob& job, double t);

// The occurrence that a job started at dNow runs for: the first one at most
// 12 hours back. False for a once-job more than 12 hours overdue.
bool OccurrenceToRun(const ScheduleJob& job, double dNow, double* pdStart);

// The stop moment of an occurrence: 0 without a stop time; otherwise the
// first stop time of day after the start (equal times mean 24 hours).
double StopMomentOf(const ScheduleJob& job, double dStart);

// The seconds since the epoch at which the local wall-clock moment happens,
// as the system's time zone rules say (a time skipped by a daylight-saving
// change counts as the time it is moved to; a repeated time, its first
// passing).
std::time_t UnixTimeOfMoment(double dMoment);
