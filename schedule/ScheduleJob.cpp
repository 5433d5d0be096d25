/*
 * Parses, rebuilds and checks the text of scheduled jobs stored as registry values named by job
 * number. A job text has nine space-separated fields: E or D, P or R, the day (YYYYMMDD, D, or W0
 * to W6), the start as HHMMSS, Y or N, the stop as HHMMSS, the normalize percent, the parameters
 * and the quoted file. The holder keeps the parsed job together with its parameters and rewrites
 * the text from them. Job lists read the log once for all their statuses.
 */
#include "schedule/ScheduleJob.h"

#include <cstring>

#include "schedule/JobStatus.h"
#include "schedule/Log.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/CmdLine.h"
#include "shell/TextFormat.h"

namespace {

// The fields of the current layout; the older layout has one fewer.
constexpr int kFields = 9;

bool IsDigits(const TokenItem& item, int nLength) {
    if (item.nLength != nLength) return false;
    for (int i = 0; i < nLength; ++i) {
        if (item.pStart[i] < '0' || item.pStart[i] > '9') return false;
    }
    return true;
}

bool Is(const TokenItem& item, const char* psz) {
    return item.nLength == static_cast<int>(std::strlen(psz)) && std::strncmp(item.pStart, psz, std::strlen(psz)) == 0;
}

// HHMMSS into the time fields; false for an impossible time.
bool ParseTimeOfDay(const TokenItem& item, SYSTEMTIME* pst) {
    const DWORD v = item.nValue;
    // 235724 gives 23, 57 and 24.
    const int nHour = static_cast<int>(v / 10000), nMinute = static_cast<int>(v / 100 % 100), nSecond = static_cast<int>(v % 100);
    if (!IsValidTime(nHour, nMinute, nSecond)) return false;
    pst->wHour = static_cast<WORD>(nHour);
    pst->wMinute = static_cast<WORD>(nMinute);
    pst->wSecond = static_cast<WORD>(nSecond);
    return true;
}

void CopyText(char* pszTarget, std::size_t nSize, const char* pSource, std::size_t nLength) {
    // Truncates to nSize - 1 bytes and always terminates the string, so nSize must be at least 1.
    const std::size_t n = nLength < nSize - 1 ? nLength : nSize - 1;
    std::memcpy(pszTarget, pSource, n);
    pszTarget[n] = '\0';
}

}  // namespace

// Job 12 gives the prefix followed by 0000000012.
std::string JobValueName(DWORD nNumber) { return StrPrintf("%s%010lu", kSchedPrefix, static_cast<unsigned long>(nNumber)); }

void CScheduleJobHolder::SetNewDefaults(const std::string& rcdSrcParm) {
    m_job = ScheduleJob{};
    SYSTEMTIME now{};
    // Only the date comes from now; the time of day keeps its value from the freshly reset job.
    GetLocalTime(&now);
    m_job.stStart.wYear = now.wYear;
    m_job.stStart.wMonth = now.wMonth;
    m_job.stStart.wDay = now.wDay;
    m_params = CRcdSrcParmHolder();
    m_params.ParseText(rcdSrcParm);
    // The short form of the parameters is copied into the fixed buffer, truncated to fit.
    CopyText(m_job.szParams, sizeof(m_job.szParams), m_params.ShortText().c_str(), m_params.ShortText().size());
}

bool CScheduleJobHolder::ParseJob(DWORD nNumber, const std::string& text, bool bLookupStatus) {
    // Number 0 with no text asks for a new job rather than a parse.
    if (nNumber == 0 && text.empty()) {
        SetNewDefaults();
        return true;
    }
    TokenItem items[kFields];
    const int nItems = SplitTokens(text.c_str(), ' ', '"', kNoLengthLimit, kFields, items);
    if (nItems == kFields - 1) {
        // The older layout, without the percent.
        items[8] = items[7];
        items[7] = items[6];
        static const char kZero[] = "0";
        items[6] = TokenItem{kZero, 1, 1, 0, 0};
    } else if (nItems != kFields) {
        return false;
    }
    for (int i = 0; i < kFields - 1; ++i) {
        // Every field except the file must be unquoted; the file itself must be quoted, which is
        // checked below.
        if (items[i].nQuote != 0) return false;
    }
    if (!(Is(items[0], "E") || Is(items[0], "D")) || !(Is(items[1], "P") || Is(items[1], "R"))) return false;
    const TokenItem& when = items[2];
    const bool bOnce = IsDigits(when, 8);
    const bool bDaily = Is(when, "D");
    const bool bWeekly = when.nLength == 2 && when.pStart[0] == 'W' && when.pStart[1] >= '0' && when.pStart[1] <= '6';
    if (!bOnce && !bDaily && !bWeekly) return false;
    if (!IsDigits(items[3], 6) || !IsDigits(items[5], 6)) return false;
    if (!(Is(items[4], "Y") || Is(items[4], "N"))) return false;
    // One to three digits, so 0 to 999, where 0 means no normalizing.
    if (items[6].nLength < 1 || items[6].nLength > 3 || !IsDigits(items[6], items[6].nLength)) return false;
    // The parameters must be 1 to 47 characters and the file path under 260; an empty file means
    // an automatic name.
    if (items[7].nLength < 1 || items[7].nLength > 47) return false;
    if (items[8].nQuote != 1 || items[8].nLength >= 260) return false;

    // The job is reset only after the layout checks, so a false return from the date, time or
    // parameter checks below leaves a partly filled job.
    m_job = ScheduleJob{};
    m_job.nNumber = nNumber;
    m_job.bEnabled = Is(items[0], "E");
    m_job.bPlay = Is(items[1], "P");
    m_job.nKind = bOnce ? kJobOnce : bDaily ? kJobDaily : kJobWeekly;
    m_job.bStopAt = Is(items[4], "Y");
    const int nPercent = static_cast<int>(items[6].nValue);
    m_job.bNormalize = nPercent > 0;
    m_job.nPercent = nPercent > 0 ? nPercent : 100;
    m_job.bAutoName = items[8].nLength == 0;
    if (bOnce) {
        const DWORD v = when.nValue;
        const int nYear = static_cast<int>(v / 10000), nMonth = static_cast<int>(v / 100 % 100), nDay = static_cast<int>(v % 100);
        if (!IsValidDate(nYear, nMonth, nDay)) return false;
        m_job.stStart.wYear = static_cast<WORD>(nYear);
        m_job.stStart.wMonth = static_cast<WORD>(nMonth);
        m_job.stStart.wDay = static_cast<WORD>(nDay);
        // For a once-job the weekday is derived from the date, so a conflict check can compare it
        // with a weekly job.
        m_job.stStart.wDayOfWeek = static_cast<WORD>(WeekdayOfJulianDay(JulianDay(nYear, nMonth, nDay)));
    } else if (bWeekly) {
        m_job.stStart.wDayOfWeek = static_cast<WORD>(when.pStart[1] - '0');
    }
    if (!ParseTimeOfDay(items[3], &m_job.stStart)) return false;
    // The stop time is parsed and checked only when the job stops at a time.
    if (m_job.bStopAt && !ParseTimeOfDay(items[5], &m_job.stStop)) return false;
    if (!m_params.ParseText(std::string(items[7].pStart, static_cast<std::size_t>(items[7].nLength)))) return false;
    CopyText(m_job.szParams, sizeof(m_job.szParams), m_params.ShortText().c_str(), m_params.ShortText().size());
    CopyText(m_job.szFile, sizeof(m_job.szFile), items[8].pStart, static_cast<std::size_t>(items[8].nLength));
    m_job.chStatus = '-';
    if (bLookupStatus && nNumber != 0) LookupStatus();
    // The text is rebuilt in the current layout, so an older text comes back with its percent
    // field.
    BuildJobText();
    return true;
}

void CScheduleJobHolder::BuildJobText() {
    ScheduleJob& job = m_job;
    // An automatic name drops any file, so the text ends with an empty quoted name.
    if (job.bAutoName) job.szFile[0] = '\0';
    std::string when;
    switch (job.nKind) {
        case kJobOnce: when = StrPrintf("%04i%02i%02i", job.stStart.wYear, job.stStart.wMonth, job.stStart.wDay); break;
        case kJobDaily: when = "D"; break;
        case kJobWeekly: when = StrPrintf("W%i", job.stStart.wDayOfWeek); break;
        default: when = "?"; break;
    }
    // A disabled daily play job at 07:30:00 that does not normalize gives "D P D 073000", then its
    // stop fields, a percent of 0, the full parameters and the quoted file.
    job.strText = std::string(job.bEnabled ? "E" : "D") + (job.bPlay ? " P " : " R ") + when + " " +
                  StrPrintf("%02i%02i%02i", job.stStart.wHour, job.stStart.wMinute, job.stStart.wSecond) + (job.bStopAt ? " Y " : " N ") +
                  StrPrintf("%02i%02i%02i", job.stStop.wHour, job.stStop.wMinute, job.stStop.wSecond) + " " +
                  StrPrintf("%i", job.bNormalize ? job.nPercent : 0) + " " + m_params.FullText() + " \"" + job.szFile + "\"";
}

void CScheduleJobHolder::LookupStatus() {
    CRegCache log;
    log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    // Every log entry is read, with malformed ones reported through the log cache; the last entry
    // that counts sets the status.
    m_job.chStatus = '-';
    log.Rewind();
    while (const RegValue* pValue = log.Next()) {
        const std::optional<LogEntry> entry = ParseLogEntry(*pValue, &log);
        if (entry && EntryCountsForJob(m_job, *entry)) m_job.chStatus = entry->chType;
    }
}

namespace {

// The number of a value named "Sched_" + digits; false for any other name.
bool JobNumberOf(const std::string& name, DWORD* pnNumber) {
    TokenItem items[2];
    // The number after the underscore is taken only when it parses as a number.
    if (name.compare(0, 6, kSchedPrefix) != 0 || SplitTokens(name.c_str(), '_', 0, kNoLengthLimit, 2, items) != 2 || !items[1].bNumber) {
        return false;
    }
    // Job 0 is no job on the program's command line ("/S:0"): a value of
    // that number is a bad value, never a job that starts.
    if (items[1].nValue == 0) return false;
    *pnNumber = items[1].nValue;
    return true;
}

// A job value parsed without its status; malformed ones reported.
bool ParseJobValue(const RegValue& value, CScheduleJobHolder& holder, CRegCache& cache) {
    // Names without the prefix belong to other settings and are skipped without a report.
    if (value.pName == nullptr || value.pName->compare(0, 6, kSchedPrefix) != 0) return false;
    DWORD nNumber = 0;
    // A value named as a job but not holding text, lacking a valid number or failing to parse is
    // reported.
    const bool bJob = value.nType == REG_SZ && JobNumberOf(*value.pName, &nNumber) && holder.ParseJob(nNumber, value.strText, false);
    if (!bJob) cache.ReportBadValue(*value.pName);
    return bJob;
}

}  // namespace

bool IsJobValue(const RegValue& value, CScheduleJobHolder& holder, CRegCache& cache) {
    if (!ParseJobValue(value, holder, cache)) return false;
    // Reads the whole log for this one job; ReadJobs avoids doing that for every job.
    holder.LookupStatus();
    return true;
}

std::vector<ScheduleJob> ReadJobs(CRegCache& cache) {
    std::vector<ScheduleJob> jobs;
    CScheduleJobHolder holder;
    cache.Rewind();
    while (const RegValue* pValue = cache.Next()) {
        if (ParseJobValue(*pValue, holder, cache)) jobs.push_back(holder.Job());
    }
    // One reading of the log for all of them.
    CJobStatuses statuses;
    statuses.Read();
    for (ScheduleJob& job : jobs) job.chStatus = statuses.StatusOf(job);
    return jobs;
}

bool JobValueNumber(const RegValue& value, DWORD* pnNumber) {
    return value.pName != nullptr && JobNumberOf(*value.pName, pnNumber);
}

void DeleteCompletedJobs(CRegCache& cache) {
    const RegValue* pOn = cache.Get("DeleteWhenDone");
    // Pruning runs only when this cache holds "DeleteWhenDone" as a nonzero DWORD; the cache is
    // flushed either way.
    if (pOn != nullptr && pOn->nType == REG_DWORD && pOn->dwValue != 0) {
        for (const ScheduleJob& job : ReadJobs(cache)) {
            // Only once-jobs whose last counting entry is Done are deleted, so a once-job moved to
            // a new date counts as pending and stays.
            if (job.nKind == kJobOnce && job.chStatus == kLogDone) cache.Delete(JobValueName(job.nNumber));
        }
    }
    cache.Flush();
}

namespace {

bool SameStartTime(const ScheduleJob& a, const ScheduleJob& b) {
    return a.stStart.wHour == b.stStart.wHour && a.stStart.wMinute == b.stStart.wMinute && a.stStart.wSecond == b.stStart.wSecond;
}

bool OnceOnWeekday(const ScheduleJob& once, const ScheduleJob& weekly) {
    return WeekdayOfJulianDay(JulianDay(once.stStart.wYear, once.stStart.wMonth, once.stStart.wDay)) == weekly.stStart.wDayOfWeek;
}

// Jobs clash only when they start at the same time of day; whether they are enabled, and whether
// they play or record, is not compared.
bool Conflict(const ScheduleJob& a, const ScheduleJob& b) {
    if (!SameStartTime(a, b)) return false;
    if (a.nKind == kJobDaily || b.nKind == kJobDaily) return true;
    if (a.nKind == kJobWeekly && b.nKind == kJobWeekly) return a.stStart.wDayOfWeek == b.stStart.wDayOfWeek;
    if (a.nKind == kJobOnce && b.nKind == kJobOnce) {
        return a.stStart.wYear == b.stStart.wYear && a.stStart.wMonth == b.stStart.wMonth && a.stStart.wDay == b.stStart.wDay;
    }
    // For one once-job and one weekly job, the once-job's date must fall on the weekly job's
    // weekday.
    return a.nKind == kJobOnce ? OnceOnWeekday(a, b) : OnceOnWeekday(b, a);
}

}  // namespace

bool FindStartConflict(const std::vector<ScheduleJob>& jobs, int* pnLater, int* pnEarlier) {
    // Each job is checked against every earlier one, starting from the last job. If jobs 0 and 2
    // conflict and jobs 1 and 2 also conflict, it reports 2 and 0.
    for (int i = static_cast<int>(jobs.size()) - 1; i >= 1; --i) {
        for (int j = 0; j < i; ++j) {
            if (Conflict(jobs[static_cast<std::size_t>(i)], jobs[static_cast<std::size_t>(j)])) {
                if (pnLater != nullptr) *pnLater = i;
                if (pnEarlier != nullptr) *pnEarlier = j;
                return true;
            }
        }
    }
    // Fewer than two jobs, or no clashing pair, gives false and leaves the outputs untouched.
    return false;
}
