/*
 * The tick count and local time come from the installed clock when there is one, else from the
 * system's monotonic and real-time clocks.
 */
#include "platform/base/Clock.h"

#include <atomic>
#include <ctime>

namespace {

// Written with release and read with acquire, so a thread that sees the pointer also sees the
// clock behind it fully built.
std::atomic<IClock*> g_pClock{nullptr};

DWORD SystemTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 3 s and 500000000 ns give 3500 ms; the cast to DWORD then keeps only the low 32
    // bits, which is where the wrap comes from.
    const unsigned long long ms =
        static_cast<unsigned long long>(ts.tv_sec) * 1000ULL + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
    return static_cast<DWORD>(ms);
}

SYSTEMTIME SystemLocalTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(local.tm_year + 1900);
    st.wMonth = static_cast<WORD>(local.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    st.wDay = static_cast<WORD>(local.tm_mday);
    st.wHour = static_cast<WORD>(local.tm_hour);
    st.wMinute = static_cast<WORD>(local.tm_min);
    // A leap second (tm_sec 60) is clamped to 59, so the field stays within 0 to 59.
    st.wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    st.wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
    return st;
}

}  // namespace

DWORD GetTickCount() {
    IClock* pClock = g_pClock.load(std::memory_order_acquire);
    return pClock ? pClock->TickCount() : SystemTickCount();
}

void GetLocalTime(SYSTEMTIME* pTime) {
    IClock* pClock = g_pClock.load(std::memory_order_acquire);
    *pTime = pClock ? pClock->LocalTime() : SystemLocalTime();
}

void InstallClock(IClock* pClock) { g_pClock.store(pClock, std::memory_order_release); }

bool IsClockInstalled() { return g_pClock.load(std::memory_order_acquire) != nullptr; }
