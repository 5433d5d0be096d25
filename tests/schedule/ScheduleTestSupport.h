// Small builders for schedule tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/FakeClock.h"
#include "platform/base/Clock.h"
#include "schedule/ScheduleJob.h"
#include "settings/RegCache.h"
#include "tests/support/FakeClock.h"

namespace vxtest {

inline SYSTEMTIME Time(int nYear, int nMonth, int nDay, int nHour = 0, int nMinute = 0, int nSecond = 0) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(nYear);
    st.wMonth = static_cast<WORD>(nMonth);
    st.wDay = static_cast<WORD>(nDay);
    st.wHour = static_cast<WORD>(nHour);
    st.wMinute = static_cast<WORD>(nMinute);
    st.wSecond = static_cast<WORD>(nSecond);
    return st;
}

// A job of a kind starting at a time of day; once-jobs take the date,
// weekly jobs the weekday from nWeekdayOrYear when below 7.
inline ScheduleJob Job(int nKind, int nHour, int nMinute, int nSecond, const SYSTEMTIME& date = {}, int nWeekday = 0) {
    ScheduleJob job;
    job.nKind = nKind;
    job.stStart = date;
    job.stStart.wDayOfWeek = static_cast<WORD>(nWeekday);
    job.stStart.wHour = static_cast<WORD>(nHour);
    job.stStart.wMinute = static_cast<WORD>(nMinute);
    job.stStart.wSecond = static_cast<WORD>(nSecond);
    return job;
}

inline ScheduleJob WithStop(ScheduleJob job, int nHour, int nMinute, int nSecond) {
    job.bStopAt = 1;
    job.stStop.wHour = static_cast<WORD>(nHour);
    job.stStop.wMinute = static_cast<WORD>(nMinute);
    job.stStop.wSecond = static_cast<WORD>(nSecond);
    return job;
}

// Installs a fake clock at a local time for the lifetime of the object.
class ScopedLocalTime {
public:
    explicit ScopedLocalTime(const SYSTEMTIME& st) {
        m_clock.SetLocalTime(st);
        SetClockForTesting(&m_clock);
    }
    ~ScopedLocalTime() { SetClockForTesting(nullptr); }
    ScopedLocalTime(const ScopedLocalTime&) = delete;
    ScopedLocalTime& operator=(const ScopedLocalTime&) = delete;

    void Set(const SYSTEMTIME& st) { m_clock.SetLocalTime(st); }

private:
    FakeClock m_clock;
};

// Writes text and number values into a key of the current user through a
// cache.
inline void PutValues(const char* pszKey, const std::vector<std::pair<std::string, std::string>>& texts,
                      const std::vector<std::pair<std::string, DWORD>>& numbers = {}) {
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, pszKey, TRUE, FALSE);
    for (const auto& [name, text] : texts) cache.Set(name, REG_SZ, 0, text);
    for (const auto& [name, n] : numbers) cache.Set(name, REG_DWORD, n, "");
    cache.Flush();
}

}  // namespace vxtest
