// Time as the program sees it: a wrapping 32-bit millisecond tick count and
// the local calendar time. The message loop's timers run on the tick count
// too, so that a clock installed in place of the system's drives them as
// well (the tests' fake clock lives in the test-support library).
#pragma once

#include "platform/base/WinTypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual DWORD TickCount() = 0;
    virtual SYSTEMTIME LocalTime() = 0;
};

// Monotonic milliseconds truncated to 32 bits; wraps after about 49.7 days.
// Any thread.
DWORD GetTickCount();
// Any thread.
void GetLocalTime(SYSTEMTIME* pTime);

// Any thread. Installs a clock in place of the system's; null puts the
// system's back. The clock must outlive its installation. A clock that jumps
// calls platform::CMessageLoop::NotifyClockMoved() afterwards, so that loops
// waiting for their timers look again.
void InstallClock(IClock* pClock);
// Any thread. True while an installed clock stands in for the system's.
bool IsClockInstalled();
