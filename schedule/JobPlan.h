// What the job runner makes of a stored job at the moment it is started: the
// occurrence it runs for, when it stops and for how long, or why it must not
// run. Display-free. Any thread.
#pragma once

#include "platform/base/WinTypes.h"

struct ScheduleJob;

enum class JobPlanVerdict {
    Run,
    Overdue,      // a once-job more than 12 hours late
    StopExpired,  // the stop moment has already passed
    NoEnd,        // a record job without a stop time would record until the disk is full
    TooLong,      // the stop is further away than a 32-bit millisecond timer reaches
};

struct JobPlan {
    JobPlanVerdict eVerdict = JobPlanVerdict::Run;
    double dStart = 0;       // the occurrence run for
    double dStopMoment = 0;  // 0: a play job that ends with its file
    DWORD dwTimeMs = 0;      // the stop timer's period; 0 arms none
};

// The plan for a job started at moment dNow.
JobPlan PlanScheduledJob(const ScheduleJob& job, double dNow);

// The 'E' log entry for a verdict other than Run.
const char* JobPlanMessage(JobPlanVerdict eVerdict);
