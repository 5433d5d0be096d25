/*
 * Keeps a tick count and local time under one mutex; moving the tick count then tells the message
 * loops.
 */
#include "tests/support/FakeClock.h"

#include "platform/loop/MessageLoop.h"

DWORD FakeClock::TickCount() {
    std::lock_guard lock(m_mutex);
    return m_dwTick;
}

SYSTEMTIME FakeClock::LocalTime() {
    std::lock_guard lock(m_mutex);
    return m_localTime;
}

void FakeClock::SetTickCount(DWORD dwTick) {
    {
        std::lock_guard lock(m_mutex);
        m_dwTick = dwTick;
    }
    // The notification comes after the lock is dropped, so code it wakes can call TickCount
    // without waiting on m_mutex.
    platform::CMessageLoop::NotifyClockMoved();
}

void FakeClock::Advance(DWORD dwMs) {
    {
        std::lock_guard lock(m_mutex);
        m_dwTick += dwMs;  // wraps like the real tick count
    }
    platform::CMessageLoop::NotifyClockMoved();
}

void FakeClock::SetLocalTime(const SYSTEMTIME& time) {
    std::lock_guard lock(m_mutex);
    m_localTime = time;
}
