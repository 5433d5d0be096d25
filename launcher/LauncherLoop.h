// vocaryx-launcher's long-running mode: reads the schedule, sleeps on a
// wall-clock alarm until the next start (or at most an hour, or until the
// clock is set), starts the program's FullProgName with
// "/S:" and the job number, and re-reads the schedule when the program
// broadcasts its settings-changed code. Main thread only.
#pragma once

#include <map>
#include <string>

#include "launcher/LauncherCore.h"

// Starts the program named by the value "FullProgName" of the user's
// settings key, remembering each job's process.
class CProgramStarter final : public IJobStarter {
public:
    bool StartJob(DWORD nJob, std::string* pWhy) override;
    bool IsJobRunning(DWORD nJob) override;

private:
    std::map<DWORD, DWORD> m_processOf;
};

// The schedule's valid jobs, read anew.
std::vector<ScheduleJob> ReadSchedule();

// Runs until the process is ended; returns 1 when the message loop cannot be
// set up.
int RunLauncherLoop();
