/*
 * Writes, parses and ages log entries kept as registry values, with each entry's metadata packed
 * into the value name and its message in the value's text. An append raises "LastNumb" and writes
 * the new entry before a single flush. Ageing first prunes finished once-jobs from the schedule,
 * then removes entries past the age limit. A stamp read straight from the registry lets a display
 * notice changes without parsing any entries.
 */
#include "schedule/Log.h"

#include <utility>

#include "platform/base/ErrorCodes.h"
#include "schedule/ScheduleJob.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/CmdLine.h"
#include "shell/TextFormat.h"

const char* LogTypeName(char chType) {
    switch (chType) {
        case kLogStarted: return "Running";
        case kLogDone: return "Done";
        case kLogInterrupted: return "Interrupted";
        case kLogError: return "Error";
        default: return "";
    }
}

std::string LogEntryName(DWORD nEntryNumber, const SYSTEMTIME& st, DWORD nJob, char chType) {
    return StrPrintf("%s%010lu_%i_%i_%i_%i_%i_%i_%lu_%c", kLogPrefix, static_cast<unsigned long>(nEntryNumber), st.wYear, st.wMonth,
                     st.wDay, st.wHour, st.wMinute, st.wSecond, static_cast<unsigned long>(nJob), chType);
}

bool AppendLogEntry(const std::string& text, char chType, DWORD nJob) {
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, TRUE);
    RegValue last;
    last.dwValue = 0;
    cache.Get("LastNumb", &last);
    // A missing or non-DWORD counter counts as 0, so the first entry is number 1.
    const DWORD n = (last.nType == REG_DWORD ? last.dwValue : 0) + 1;
    SYSTEMTIME st{};
    GetLocalTime(&st);
    // Clears earlier errors of the cache, so the result reflects only these writes and the flush.
    cache.TakeError();
    cache.Set("LastNumb", REG_DWORD, n, "");
    cache.Set(LogEntryName(n, st, nJob, chType), REG_SZ, 0, text);
    cache.Flush();
    return !cache.TakeError();
}

std::optional<LogEntry> ParseLogEntry(const RegValue& value, CRegCache* pReport) {
    // Other values of the key, such as "LastNumb", are not entries and are not reported.
    if (value.pName == nullptr || value.pName->compare(0, 4, kLogPrefix) != 0) return std::nullopt;
    const std::string& name = *value.pName;
    auto Bad = [&]() -> std::optional<LogEntry> {
        if (pReport != nullptr) pReport->ReportBadValue(name);
        return std::nullopt;
    };
    if (value.nType != REG_SZ) return Bad();
    TokenItem items[10];
    // The name must split into ten underscore-separated tokens: the prefix, the entry number, the
    // year, month, day, hour, minute and second, the job number and the type letter.
    if (SplitTokens(name.c_str(), '_', 0, kNoLengthLimit, 10, items) != 10) return Bad();
    for (int i = 1; i <= 8; ++i) {
        if (!items[i].bNumber) return Bad();
    }
    if (items[9].nLength != 1) return Bad();
    LogEntry entry;
    entry.nEntryNumber = items[1].nValue;
    const DWORD nYear = items[2].nValue, nMonth = items[3].nValue, nDay = items[4].nValue;
    const DWORD nHour = items[5].nValue, nMinute = items[6].nValue, nSecond = items[7].nValue;
    // The upper bounds are checked first, so the casts to int and WORD keep their values.
    if (nYear > 9999 || nMonth > 12 || nDay > 31 || !IsValidDate(static_cast<int>(nYear), static_cast<int>(nMonth), static_cast<int>(nDay)) ||
        nHour > 23 || nMinute > 59 || nSecond > 59) {
        return Bad();
    }
    entry.stTime.wYear = static_cast<WORD>(nYear);
    entry.stTime.wMonth = static_cast<WORD>(nMonth);
    entry.stTime.wDay = static_cast<WORD>(nDay);
    entry.stTime.wHour = static_cast<WORD>(nHour);
    entry.stTime.wMinute = static_cast<WORD>(nMinute);
    entry.stTime.wSecond = static_cast<WORD>(nSecond);
    entry.nJobNumber = items[8].nValue;
    entry.chType = items[9].pStart[0];
    // Only the four known type letters are accepted.
    if (LogTypeName(entry.chType)[0] == '\0') return Bad();
    // This points into value, so the entry's text lives only as long as the value does.
    entry.pText = &value.strText;
    return entry;
}

void AgeLog() {
    {
        CRegCache sched;
        sched.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
        DeleteCompletedJobs(sched);
    }
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, TRUE);
    RegValue onOff;
    onOff.dwValue = 1;
    cache.Get("DeleteWhenDone", &onOff);
    // A missing or non-DWORD setting means on; only a stored 0 turns ageing off.
    const bool bOn = onOff.nType != REG_DWORD || onOff.dwValue != 0;
    RegValue days;
    days.dwValue = kDefaultDeleteAfterDays;
    cache.Get("DeleteAfterDays", &days);
    const DWORD nDays = days.nType == REG_DWORD ? days.dwValue : kDefaultDeleteAfterDays;
    // Written only when missing or different: an unchanged log then costs
    // no write at all when nothing is old enough to go.
    if (onOff.nType != REG_DWORD || onOff.dwValue != (bOn ? 1u : 0u)) cache.Set("DeleteWhenDone", REG_DWORD, bOn ? 1 : 0, "");
    if (days.nType != REG_DWORD) cache.Set("DeleteAfterDays", REG_DWORD, nDays, "");
    if (bOn) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const long nToday = JulianDay(now.wYear, now.wMonth, now.wDay);
        cache.Rewind();
        while (const RegValue* pValue = cache.Next()) {
            const std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
            if (!entry) continue;
            // Age is counted in calendar days through Julian day numbers: with 7 days, an entry
            // from eight days ago is deleted and one from seven days ago stays.
            const long nAge = nToday - JulianDay(entry->stTime.wYear, entry->stTime.wMonth, entry->stTime.wDay);
            if (nAge > static_cast<long>(nDays)) cache.Delete(*pValue->pName);
        }
    }
    cache.Flush();
}

// Forwards to the free function, so the reporter's entries share the same counter.
bool CLogWriter::AppendLogEntry(const std::string& text, char chKind, DWORD nJob) { return ::AppendLogEntry(text, chKind, nJob); }

// Reads the key directly rather than through a cache, so no entry is parsed.
LogStamp ReadLogStamp() {
    LogStamp stamp;
    HKEY hKey = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kLogKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return stamp;
    RegQueryInfoKey(hKey, nullptr, nullptr, &stamp.nValues, nullptr, nullptr);
    const std::pair<const char*, DWORD*> numbers[] = {
        {"LastNumb", &stamp.nLastNumb}, {"DeleteWhenDone", &stamp.nDeleteWhenDone}, {"DeleteAfterDays", &stamp.nDeleteAfterDays}};
    for (const auto& [pszName, pnValue] : numbers) {
        DWORD dwType = 0;
        DWORD cbData = sizeof(DWORD);
        // A missing or non-DWORD number reads as 0.
        if (RegQueryValueEx(hKey, pszName, &dwType, reinterpret_cast<BYTE*>(pnValue), &cbData) != ERROR_SUCCESS || dwType != REG_DWORD) {
            *pnValue = 0;
        }
    }
    RegCloseKey(hKey);
    return stamp;
}
