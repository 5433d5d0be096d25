/*
 * Reads the log once into entries grouped by job number, then answers each job's status from those
 * groups with the same counting rule that a single lookup uses.
 */
#include "schedule/JobStatus.h"

#include "schedule/ScheduleJob.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"

bool EntryCountsForJob(const ScheduleJob& job, const LogEntry& entry) {
    if (entry.nJobNumber != job.nNumber) return false;
    return job.nKind != kJobOnce || MomentOf(entry.stTime) >= MomentOf(job.stStart);
}

void CJobStatuses::Read() {
    m_entries.clear();
    CRegCache log;
    log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    log.Rewind();
    while (const RegValue* pValue = log.Next()) {
        std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
        if (!entry || entry->nJobNumber == 0) continue;
        // The text would point into the local cache, which ends with Read.
        entry->pText = nullptr;
        m_entries[entry->nJobNumber].push_back(*entry);
    }
}

char CJobStatuses::StatusOf(const ScheduleJob& job) const {
    const auto it = m_entries.find(job.nNumber);
    if (it == m_entries.end()) return '-';
    char chStatus = '-';
    for (const LogEntry& entry : it->second) {
        // The last counting entry in log order wins.
        if (EntryCountsForJob(job, entry)) chStatus = entry.chType;
    }
    return chStatus;
}
