// Time as the program sees it: a wrapping 32-bit millisecond tick count and
// the local calendar time. Tests install a FakeClock to drive both.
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

// Installs a clock in place of the system's; null puts the system's back.
// The clock must outlive its installation.
void SetClockForTesting(IClock* pClock);

// A clock that moves only when told to. Any thread.
class FakeClock final : public IClock {
public:
    DWORD TickCount() override;
    SYSTEMTIME LocalTime() override;

    void SetTickCount(DWORD dwTick);
    void Advance(DWORD dwMs);
    void SetLocalTime(const SYSTEMTIME& time);

private:
    DWORD m_dwTick = 0;
    SYSTEMTIME m_localTime{2026, 1, 4, 1, 12, 0, 0, 0};
};
