// The launcher's decisions, without processes or waiting: which stored jobs
// are due at a moment, which starts were missed, and how long to sleep until
// the next start. The loop around it (LauncherLoop.h) sleeps, re-reads the
// schedule when the program announces a change, and starts the program.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "schedule/ScheduleJob.h"

// Starts the program for a job and tells whether a job it started still runs.
class IJobStarter {
public:
    virtual ~IJobStarter() = default;
    // False with the reason when the program could not be started.
    virtual bool StartJob(DWORD nJob, std::string* pWhy) = 0;
    virtual bool IsJobRunning(DWORD nJob) = 0;
};

// The longest sleep between checks. The loop's alarm follows the wall clock
// through a suspend and wakes when the clock is set; an hourly look also
// notices a change of time zone, at a few wakes a day.
inline constexpr DWORD kLauncherMaxSleepMs = 3600000;

// The latest start of a job at or before moment t; false when there is none
// (a once-job still to come).
bool LatestOccurrence(const ScheduleJob& job, double t, double* pdStart);

class CLauncherCore {
public:
    explicit CLauncherCore(IJobStarter& starter) : m_starter(starter) {}

    // The jobs to launch (disabled ones are kept and ignored).
    void SetJobs(std::vector<ScheduleJob> jobs) { m_jobs = std::move(jobs); }
    const std::vector<ScheduleJob>& Jobs() const { return m_jobs; }

    // Starts what fell due since the last check (at the first check: in the
    // last 12 hours, unless the log shows that the job ran since), at most
    // once per start time; logs a start more than 12 hours late as missed,
    // and a start skipped because the job still runs. Starts more than
    // kLateMs late (after a power-off or a suspend) are made up one at a
    // time, each job's latest only: the next once the one made up before
    // has ended; a start that has to wait says so in the log. Returns the
    // milliseconds until the next start or look at the make-up, at most
    // kLauncherMaxSleepMs.
    DWORD Check(double dNow);

    static constexpr double kLateMs = 60000;
    static constexpr DWORD kMakeUpPollMs = 1000;

private:
    struct MakeUp {
        DWORD nJob;
        double dStart;
    };
    // False (logged) when the job could not be started.
    bool Launch(const ScheduleJob& job, double dStart);
    void QueueMakeUp(const ScheduleJob& job, double dStart);
    // Starts the next late start once the one made up before has ended.
    void StartNextMakeUp();

    IJobStarter& m_starter;
    std::vector<ScheduleJob> m_jobs;
    double m_dLastCheck = 0;
    bool m_bChecked = false;
    std::vector<MakeUp> m_makeUps;  // oldest first
    DWORD m_nMakingUp = 0;          // the job made up last; 0 none
};
