// A clock that moves only when told to, for tests that drive the tick count,
// the calendar and the message loop's timers without waiting.
#pragma once

#include <mutex>

#include "platform/base/Clock.h"

// Any thread.
class FakeClock final : public IClock {
public:
    DWORD TickCount() override;
    SYSTEMTIME LocalTime() override;

    // Moving the tick count wakes the message loops, so that timers that
    // fell due fire at their next pump.
    void SetTickCount(DWORD dwTick);
    void Advance(DWORD dwMs);
    void SetLocalTime(const SYSTEMTIME& time);

private:
    mutable std::mutex m_mutex;
    DWORD m_dwTick = 0;
    SYSTEMTIME m_localTime{2026, 1, 4, 1, 12, 0, 0, 0};
};

// Any thread. Installs a clock in place of the system's; null puts the
// system's back.
inline void SetClockForTesting(IClock* pClock) { InstallClock(pClock); }
