// A schedule job: play a file, or record into a given or an automatic file,
// once, daily or weekly, from a start time and optionally to a stop time.
// Stored as one text value per job under Software\Zarvelle\Vocaryx\Sched_.
// Display-free. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "audio/RcdSrcParmHolder.h"
#include "platform/base/Clock.h"
#include "platform/base/WinTypes.h"

class CRegCache;
struct RegValue;

inline constexpr int kJobOnce = 0;
inline constexpr int kJobDaily = 1;
inline constexpr int kJobWeekly = 2;

// The store: one value "Sched_" + 10-digit number per job, "LastNumb" and
// "DeleteWhenDone".
inline constexpr const char* kSchedKey = "Software\\Zarvelle\\Vocaryx\\Sched_";
inline constexpr const char* kSchedPrefix = "Sched_";
// "Sched_0000000012".
std::string JobValueName(DWORD nNumber);

struct ScheduleJob {
    DWORD nNumber = 0;     // 0: not yet stored
    BOOL bEnabled = 1;
    BOOL bPlay = 1;        // 0: record
    char chStatus = '-';   // from the log: 'D', 'E', 'I', 'R' or '-'
    int nKind = kJobOnce;
    SYSTEMTIME stStart{};  // once: the date; weekly: wDayOfWeek; always the time of day
    BOOL bStopAt = 0;
    SYSTEMTIME stStop{};   // the time of day only
    char szParams[48] = {};  // the short form of the parameters, for display
    BOOL bAutoName = 0;
    char szFile[260] = {};   // empty when bAutoName
    BOOL bNormalize = 0;
    int nPercent = 100;
    std::string strText;     // the stored text, rebuilt from the fields
};

// The owner of one job record and its recording parameters: parses stored
// texts and builds them. The schedule dialogs, the runner and the log's
// ageing each keep one.
class CScheduleJobHolder {
public:
    // A new job: enabled play job once today at 00:00:00, with the
    // parameters of the setting given (its full form; the defaults when it
    // does not parse).
    void SetNewDefaults(const std::string& rcdSrcParm = {});
    // Fills the record from a stored text (9 fields, or the older 8 without
    // the percent); false for a text that does not parse, the record then
    // unspecified. Number 0 with an empty text gives the new defaults.
    bool ParseJob(DWORD nNumber, const std::string& text, bool bLookupStatus);
    // Rebuilds strText from the fields.
    void BuildJobText();
    // chStatus from the last log entry of this job ('-' without one).
    void LookupStatus();

    ScheduleJob& Job() { return m_job; }
    const ScheduleJob& Job() const { return m_job; }
    CRcdSrcParmHolder& Params() { return m_params; }
    const CRcdSrcParmHolder& Params() const { return m_params; }

private:
    ScheduleJob m_job;
    CRcdSrcParmHolder m_params;
};

// A value of the store that is a job: kind REG_SZ, "Sched_" and a number,
// and a text that parses (status looked up), left in the holder. A value
// named "Sched_..." that fails is reported through the cache and is no job.
bool IsJobValue(const RegValue& value, CScheduleJobHolder& holder, CRegCache& cache);

// The number of a value named "Sched_" + a number, whatever its kind or
// text; nothing is parsed or reported (safe while a cache holds the
// registry semaphore).
bool JobValueNumber(const RegValue& value, DWORD* pnNumber);

// With "DeleteWhenDone" on: deletes the once-jobs whose status is 'D'; then
// writes the store back. cache is the store, opened without keeping the lock.
void DeleteCompletedJobs(CRegCache& cache);

// Every job of the store in name order (malformed values reported and left
// out), status looked up.
std::vector<ScheduleJob> ReadJobs(CRegCache& cache);

// True when two jobs start at the same time of day on a common day; the
// first conflict found, latest job first, in *pnLater and *pnEarlier.
bool FindStartConflict(const std::vector<ScheduleJob>& jobs, int* pnLater = nullptr, int* pnEarlier = nullptr);
