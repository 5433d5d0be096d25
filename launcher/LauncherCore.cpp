#include "launcher/LauncherCore.h"

#include <cmath>

#include "schedule/Log.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/TextFormat.h"

namespace {

constexpr double kMaxClockSetBackMs = 2 * 3600000.0;

std::string MomentText(double dMoment) {
    const SYSTEMTIME st = SystemTimeOfMoment(dMoment);
    return StrPrintf("%04i-%02i-%02i %02i:%02i:%02i", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

// Whether the log holds an entry of the job written at or after a moment:
// the job ran for that start before the launcher came up.
bool LoggedSince(DWORD nJob, double dMoment) {
    CRegCache log;
    log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    log.Rewind();
    while (const RegValue* pValue = log.Next()) {
        const std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
        if (entry && entry->nJobNumber == nJob && MomentOf(entry->stTime) >= dMoment) return true;
    }
    return false;
}

}  // namespace

bool LatestOccurrence(const ScheduleJob& job, double t, double* pdStart) {
    double dFrom = t;
    if (job.nKind == kJobDaily) dFrom = t - kMsPerDay + 1;
    if (job.nKind == kJobWeekly) dFrom = t - 7 * kMsPerDay + 1;
    *pdStart = NextOccurrence(job, dFrom);
    return *pdStart <= t;
}

DWORD CLauncherCore::Check(double dNow) {
    const bool bFirst = !m_bChecked;
    if (bFirst) m_dLastCheck = dNow - kMaxStartDelayMs - 1;
    // Moments are wall-clock times: when summer time ends the clock passes
    // the same hour twice, and a start in it must not run twice. A clock set
    // back further than a daylight-saving change is taken as it is.
    if (dNow < m_dLastCheck && dNow >= m_dLastCheck - kMaxClockSetBackMs) dNow = m_dLastCheck;
    for (const ScheduleJob& job : m_jobs) {
        double dStart = 0;
        if (!job.bEnabled || !LatestOccurrence(job, dNow, &dStart) || dStart <= m_dLastCheck) continue;
        if (dStart < dNow - kMaxStartDelayMs) {
            AppendLogEntry("Scheduled start at " + MomentText(dStart) + " was missed", kLogError, job.nNumber);
        } else if (m_starter.IsJobRunning(job.nNumber)) {
            AppendLogEntry("Scheduled start at " + MomentText(dStart) + " skipped: the job still runs", kLogError, job.nNumber);
        } else if (!(bFirst && LoggedSince(job.nNumber, dStart))) {
            Launch(job, dStart);
        }
    }
    m_dLastCheck = dNow;
    m_bChecked = true;
    double dSleep = kLauncherMaxSleepMs;
    for (const ScheduleJob& job : m_jobs) {
        if (!job.bEnabled) continue;
        const double dNext = NextOccurrence(job, std::floor(dNow) + 1);
        if (dNext > dNow && dNext - dNow < dSleep) dSleep = dNext - dNow;
    }
    return static_cast<DWORD>(std::ceil(dSleep));
}

void CLauncherCore::Launch(const ScheduleJob& job, double dStart) {
    std::string why;
    if (!m_starter.StartJob(job.nNumber, &why)) {
        AppendLogEntry("Cannot start the job scheduled at " + MomentText(dStart) + ": " + why, kLogError, job.nNumber);
    }
}
