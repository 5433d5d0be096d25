/*
 * Builds one schedule job's row: the icon and seven column texts. Whether the job is past is
 * decided once, by comparing its next occurrence with the refresh moment, and both the icon and
 * the status text use that result. The date column depends on the job kind, and weekday names come
 * from strftime.
 */
#include "ui/ScheduleRows.h"

#include <ctime>

#include "schedule/Log.h"
#include "schedule/ScheduleTime.h"
#include "shell/TextFormat.h"

namespace {

std::string TimeText(const SYSTEMTIME& st) { return StrPrintf("%02i:%02i:%02i", st.wHour, st.wMinute, st.wSecond); }

std::string StatusText(char chStatus, bool bPast) {
    // A '-' status reads "Expired" once the time has passed, otherwise three blanks.
    if (chStatus == '-') return bPast ? "Expired" : "   ";
    const char* pszName = LogTypeName(chStatus);
    // An empty type name falls back to "?".
    return pszName[0] != '\0' ? pszName : "?";
}

}  // namespace

std::string WeekdayName(int nWeekday) {
    if (nWeekday < 0 || nWeekday > 6) return "?";
    // 3 January 1999 was a Sunday.
    std::tm tm{};
    tm.tm_year = 99;
    tm.tm_mon = 0;
    // strftime's %A reads tm_wday, so nWeekday 2 gives January 5, a Tuesday.
    tm.tm_mday = 3 + nWeekday;
    tm.tm_wday = nWeekday;
    char sz[64] = {};
    // strftime returns 0 when the name does not fit, which gives "?".
    return std::strftime(sz, sizeof(sz), "%A", &tm) > 0 ? sz : "?";
}

ScheduleRowTexts RowTextsOf(const ScheduleJob& job, double dNow) {
    ScheduleRowTexts row;
    const bool bPast = NextOccurrence(job, dNow) < dNow;
    // A past job gets the past icon even if it is enabled.
    row.nIcon = bPast ? kIconPast : job.bEnabled ? kIconEnabled : kIconDisabled;
    row.strColumn[0] = job.bPlay ? "Play" : "Record";
    row.strColumn[1] = StatusText(job.chStatus, bPast);
    switch (job.nKind) {
        case kJobOnce: row.strColumn[2] = StrPrintf("%04i.%02i.%02i", job.stStart.wYear, job.stStart.wMonth, job.stStart.wDay); break;
        case kJobDaily: row.strColumn[2] = "Daily"; break;
        case kJobWeekly: row.strColumn[2] = WeekdayName(job.stStart.wDayOfWeek); break;
        default: row.strColumn[2] = "?"; break;
    }
    row.strColumn[3] = TimeText(job.stStart);
    row.strColumn[4] = job.bStopAt ? TimeText(job.stStop) : "   ";
    row.strColumn[5] = job.bPlay ? "   " : job.szParams;
    row.strColumn[6] = job.bAutoName ? "* Auto *" : job.szFile;
    return row;
}
