// A job's status is the type of its last log entry that counts. For a
// once-job only entries written at or after its current start count: a
// once-job that ran and was then moved to a new date is pending again, so
// it is neither shown as done nor deleted as completed, and it runs at its
// new date. Display-free. Main thread only.
#pragma once

#include <map>
#include <vector>

#include "platform/base/WinTypes.h"
#include "schedule/Log.h"

struct ScheduleJob;

// Whether the entry counts toward the job's status.
bool EntryCountsForJob(const ScheduleJob& job, const LogEntry& entry);

// The log read once for the status of many jobs.
class CJobStatuses {
public:
    // Reads the log (malformed entries are not reported here).
    void Read();
    // 'D', 'E', 'I', 'R', or '-' without an entry that counts.
    char StatusOf(const ScheduleJob& job) const;

private:
    std::map<DWORD, std::vector<LogEntry>> m_entries;  // by job number, in log order; no texts
};
