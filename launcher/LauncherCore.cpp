/*
 * Decides at each check which scheduled jobs to start. Check finds each enabled job's latest start
 * since the previous check, then either logs it as missed, skipped or failed, or launches it.
 * Starts later than kLateMs but within kMaxStartDelayMs join a make-up queue that launches one job
 * at a time, and only once the previous make-up has stopped. Check returns how long to sleep until
 * the next start, capped while make-ups wait. Calls share the previous check's moment, the queue
 * and the job being made up.
 */
#include "launcher/LauncherCore.h"

#include <algorithm>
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
        // Entries that do not parse are passed over.
        if (entry && entry->nJobNumber == nJob && MomentOf(entry->stTime) >= dMoment) return true;
    }
    return false;
}

void LogStillRuns(DWORD nJob, double dStart) {
    AppendLogEntry("Scheduled start at " + MomentText(dStart) + " skipped: the job still runs", kLogError, nJob);
}

}  // namespace

bool LatestOccurrence(const ScheduleJob& job, double t, double* pdStart) {
    double dFrom = t;
    // Searching from one period back plus 1 ms finds a start in the last period up to t; e.g. a
    // daily job at 08:00 checked at 09:30 gives 08:00 that day. Other kinds are searched from t
    // itself.
    if (job.nKind == kJobDaily) dFrom = t - kMsPerDay + 1;
    if (job.nKind == kJobWeekly) dFrom = t - 7 * kMsPerDay + 1;
    *pdStart = NextOccurrence(job, dFrom);
    return *pdStart <= t;
}

DWORD CLauncherCore::Check(double dNow) {
    const bool bFirst = !m_bChecked;
    // On the first check only starts from about kMaxStartDelayMs back are looked at; older ones
    // are neither launched nor logged.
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
            LogStillRuns(job.nNumber, dStart);
        } else if (!(bFirst && LoggedSince(job.nNumber, dStart))) {
            if (dStart < dNow - kLateMs) {
                QueueMakeUp(job, dStart);
            } else {
                Launch(job, dStart);
            }
        }
    }
    StartNextMakeUp();
    m_dLastCheck = dNow;
    m_bChecked = true;
    double dSleep = kLauncherMaxSleepMs;
    for (const ScheduleJob& job : m_jobs) {
        if (!job.bEnabled) continue;
        // Looks for the next start strictly after now, from the next whole millisecond; e.g. a
        // start 499.6 ms away gives a sleep of 500.
        const double dNext = NextOccurrence(job, std::floor(dNow) + 1);
        if (dNext > dNow && dNext - dNow < dSleep) dSleep = dNext - dNow;
    }
    if (!m_makeUps.empty() && dSleep > kMakeUpPollMs) dSleep = kMakeUpPollMs;
    return static_cast<DWORD>(std::ceil(dSleep));
}

void CLauncherCore::QueueMakeUp(const ScheduleJob& job, double dStart) {
    for (MakeUp& waiting : m_makeUps) {
        if (waiting.nJob == job.nNumber) {
            waiting.dStart = dStart;  // only the latest start of a job
            return;
        }
    }
    // A wait is logged only when another make-up is queued or still running.
    const bool bWaits = !m_makeUps.empty() || (m_nMakingUp != 0 && m_starter.IsJobRunning(m_nMakingUp));
    m_makeUps.push_back({job.nNumber, dStart});
    if (bWaits) {
        AppendLogEntry("Scheduled start at " + MomentText(dStart) +
                           " is made up late, after the late starts before it: they run one at a time",
                       kLogError, job.nNumber);
    }
}

void CLauncherCore::StartNextMakeUp() {
    while (!m_makeUps.empty()) {
        // A make-up that is still running holds the whole queue.
        if (m_nMakingUp != 0 && m_starter.IsJobRunning(m_nMakingUp)) return;
        m_nMakingUp = 0;
        const MakeUp next = m_makeUps.front();
        m_makeUps.erase(m_makeUps.begin());
        // The schedule may have changed while it waited.
        const auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                                     [&next](const ScheduleJob& job) { return job.nNumber == next.nJob; });
        if (it == m_jobs.end() || !it->bEnabled) continue;
        if (m_starter.IsJobRunning(next.nJob)) {
            LogStillRuns(next.nJob, next.dStart);
            continue;
        }
        // Only a successful launch becomes the running make-up; a failed one is already logged,
        // and the loop tries the next.
        if (Launch(*it, next.dStart)) m_nMakingUp = next.nJob;
    }
}

bool CLauncherCore::Launch(const ScheduleJob& job, double dStart) {
    std::string why;
    if (m_starter.StartJob(job.nNumber, &why)) return true;
    AppendLogEntry("Cannot start the job scheduled at " + MomentText(dStart) + ": " + why, kLogError, job.nNumber);
    return false;
}
