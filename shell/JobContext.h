// Whether an unattended job runs, and which: all the reporter needs to choose
// between a message box and a log entry. The application installs its own
// (from the command line); the job runner passes a scheduled job's.
#pragma once

#include "platform/base/WinTypes.h"

struct JobContext {
    int nMode = 0;   // 0 interactive, 1 schedule job, 2 unattended play or record
    DWORD nJob = 0;  // schedule job number, 0 none
};

// The context used when a caller names none. Null means interactive use. The
// context must outlive its installation. Main thread only.
void InstallJobContext(const JobContext* pJob);
// The installed context, or null. Main thread only.
const JobContext* GetJobContext();
