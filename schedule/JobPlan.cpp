/*
 * Decides whether a stored job may run now and how long its stop timer runs, applying the checks
 * in order so that the first one that fails sets the verdict.
 */
#include "schedule/JobPlan.h"

#include <cmath>

#include "schedule/ScheduleJob.h"
#include "schedule/ScheduleTime.h"

JobPlan PlanScheduledJob(const ScheduleJob& job, double dNow) {
    JobPlan plan;
    // When there is no occurrence to run, the verdict is Overdue and no stop moment is computed.
    if (!OccurrenceToRun(job, dNow, &plan.dStart)) {
        plan.eVerdict = JobPlanVerdict::Overdue;
        return plan;
    }
    plan.dStopMoment = StopMomentOf(job, plan.dStart);
    if (plan.dStopMoment == 0) {
        // A record job must end by itself; a play job ends with its file.
        if (!job.bPlay) plan.eVerdict = JobPlanVerdict::NoEnd;
        return plan;
    }
    if (plan.dStopMoment <= dNow) {
        plan.eVerdict = JobPlanVerdict::StopExpired;
        return plan;
    }
    // The time left is truncated to whole units: 0.4 left becomes 0 and counts as expired below,
    // and anything beyond a DWORD's range is too long for the timer.
    const double dTimeMs = std::trunc(plan.dStopMoment - dNow);
    if (dTimeMs > 4294967295.0) {
        plan.eVerdict = JobPlanVerdict::TooLong;
        return plan;
    }
    plan.dwTimeMs = static_cast<DWORD>(dTimeMs);
    if (plan.dwTimeMs == 0) plan.eVerdict = JobPlanVerdict::StopExpired;  // under a millisecond left
    return plan;
}

const char* JobPlanMessage(JobPlanVerdict eVerdict) {
    switch (eVerdict) {
        case JobPlanVerdict::Run: return "";
        case JobPlanVerdict::Overdue: return "Internal Scheduling error";
        case JobPlanVerdict::StopExpired: return "Scheduling error: Stop time expired while job was being scheduled";
        case JobPlanVerdict::NoEnd: return "Scheduling error: a record job needs a stop time";
        case JobPlanVerdict::TooLong: return "Scheduling error: the stop time is more than 49 days after the start";
    }
    // Reached only for a value outside the enumerators.
    return "";
}
