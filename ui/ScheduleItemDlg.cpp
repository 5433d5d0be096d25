/*
 * Edits one schedule job in dialog controls. The constructor fills them from the holder's job and
 * that job's log entries, and each radio, check-box and edit handler keeps them consistent through
 * Refresh, which enables only the fields the chosen kind and direction use. Recording parameters
 * are edited on a private copy, m_params. OnOk reads the texts with LeadingInt, checks date,
 * times, file name and percent in that order, and on success writes the job, the parameters and
 * the rebuilt text back to the holder.
 */
#include "ui/ScheduleItemDlg.h"

#include <cctype>
#include <cstring>

#include "schedule/Log.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/Reporter.h"
#include "shell/TextFormat.h"
#include "ui/ScheduleRows.h"

namespace {

// Hour, minute and second edits, in the same order as the time arrays the code fills from them.
constexpr UINT kStartIds[3] = {IDC_ITEM_START_HOUR, IDC_ITEM_START_MINUTE, IDC_ITEM_START_SECOND};
constexpr UINT kStopIds[3] = {IDC_ITEM_STOP_HOUR, IDC_ITEM_STOP_MINUTE, IDC_ITEM_STOP_SECOND};
constexpr UINT kDateIds[3] = {IDC_ITEM_YEAR, IDC_ITEM_MONTH, IDC_ITEM_DAY};
// The longest file name kept: the file edit is clipped to it, and OnOk copies at most this many
// characters.
constexpr std::size_t kMaxFileChars = 259;

// The leading decimal number of an edit: blanks skipped, an optional sign,
// the digits up to the first other character; 0 without digits. Held
// within -1..100000, which no field accepts beyond.
int LeadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) bNegative = text[i++] == '-';
    long nValue = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Digits stop counting once the value reaches 100000, so the result is at most 999999:
        // "1234567" gives 123456.
        if (nValue < 100000) nValue = nValue * 10 + (text[i] - '0');
    }
    // Every negative number collapses to -1, while "-0" gives 0; " 12ab" gives 12, and text
    // without digits gives 0.
    return bNegative && nValue != 0 ? -1 : static_cast<int>(nValue);
}

void SetTime(SYSTEMTIME& st, int nHour, int nMinute, int nSecond) {
    st.wHour = static_cast<WORD>(nHour);
    st.wMinute = static_cast<WORD>(nMinute);
    st.wSecond = static_cast<WORD>(nSecond);
}

// Every log entry of the job, oldest first, one per line.
std::string StatusLines(DWORD nJob) {
    std::string lines;
    CRegCache log;
    log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    log.Rewind();
    while (const RegValue* pValue = log.Next()) {
        const std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
        // Entries that do not parse, or that belong to another job, are passed over.
        if (!entry || entry->nJobNumber != nJob) continue;
        const SYSTEMTIME& st = entry->stTime;
        // Each line is the entry's time as yyyy.mm.dd hh:mm:ss, two spaces, then the entry text,
        // ended by CR LF.
        lines += StrPrintf("%04i.%02i.%02i %02i:%02i:%02i  ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond) +
                 *entry->pText + "\r\n";
    }
    return lines;
}

}  // namespace

CScheduleItemDlg::CScheduleItemDlg(CScheduleJobHolder& holder, RecordingLineNames lines)
    : m_holder(holder), m_params(holder.Params()), m_lines(std::move(lines)) {
    // The year of this moment is the lowest value the year spin offers.
    GetLocalTime(&m_stCreated);
    SetText(IDC_ITEM_PLAY, "&Play");
    SetText(IDC_ITEM_RECORD, "&Record");
    SetText(IDC_ITEM_ONCE, "&Once");
    SetText(IDC_ITEM_DAILY, "&Daily");
    SetText(IDC_ITEM_WEEKLY, "&Weekly at");
    SetText(IDC_ITEM_STOP_AT, "Stop at");
    SetText(IDC_ITEM_NOW, "Now");
    SetText(IDC_ITEM_EDIT_PARAMS, "Edit");
    SetText(IDC_ITEM_AUTO_NAME, "&Auto create filename (VXyyyymmdd-hhmmss.WAV)");
    SetText(IDC_ITEM_THIS_NAME, "&This name:");
    SetText(IDC_ITEM_BROWSE, "Browse");
    SetText(IDC_ITEM_NORMALIZE, "Normalize to");
    SetText(IDC_ITEM_OK, "OK");
    const ScheduleJob& job = holder.Job();
    ShowJob(job);
    // A job without a number, new or cloned, has no log entries to show.
    SetText(IDC_ITEM_STATUS, job.nNumber != 0 ? StatusLines(job.nNumber) : std::string());
    Refresh();
}

void CScheduleItemDlg::SetNumber(UINT nId, int nValue, const char* pszFormat) { SetText(nId, StrPrintf(pszFormat, nValue)); }

void CScheduleItemDlg::ShowJob(const ScheduleJob& job) {
    Check(IDC_ITEM_PLAY, job.bPlay);
    Check(IDC_ITEM_RECORD, !job.bPlay);
    Check(IDC_ITEM_ONCE, job.nKind == kJobOnce);
    Check(IDC_ITEM_DAILY, job.nKind == kJobDaily);
    Check(IDC_ITEM_WEEKLY, job.nKind == kJobWeekly);
    // The year is shown unpadded; the other date and time fields are shown with two digits.
    SetNumber(IDC_ITEM_YEAR, job.stStart.wYear);
    SetNumber(IDC_ITEM_MONTH, job.stStart.wMonth, "%02i");
    SetNumber(IDC_ITEM_DAY, job.stStart.wDay, "%02i");
    // A weekday outside 0..6 is shown and kept as 0.
    m_nWeekday = job.stStart.wDayOfWeek <= 6 ? job.stStart.wDayOfWeek : 0;
    SetText(IDC_ITEM_WEEKDAY, WeekdayName(m_nWeekday));
    const WORD start[3] = {job.stStart.wHour, job.stStart.wMinute, job.stStart.wSecond};
    const WORD stop[3] = {job.stStop.wHour, job.stStop.wMinute, job.stStop.wSecond};
    for (int i = 0; i < 3; ++i) {
        SetNumber(kStartIds[i], start[i], "%02i");
        SetNumber(kStopIds[i], stop[i], "%02i");
    }
    Check(IDC_ITEM_STOP_AT, job.bStopAt);
    SetText(IDC_ITEM_PARAMS, m_params.ShortText());
    Check(IDC_ITEM_AUTO_NAME, job.bAutoName);
    Check(IDC_ITEM_THIS_NAME, !job.bAutoName);
    SetText(IDC_ITEM_FILE, job.szFile);
    Check(IDC_ITEM_NORMALIZE, job.bNormalize);
    SetNumber(IDC_ITEM_PERCENT, job.nPercent);
}

void CScheduleItemDlg::Refresh() {
    const BOOL bRecord = IsChecked(IDC_ITEM_RECORD);
    // Date fields are used only by once-jobs, and the weekday list only by weekly ones.
    for (UINT nId : kDateIds) Enable(nId, IsChecked(IDC_ITEM_ONCE));
    Enable(IDC_ITEM_WEEKDAY, IsChecked(IDC_ITEM_WEEKLY));
    // The parameters and the naming radios matter only to recording.
    for (UINT nId : {IDC_ITEM_PARAMS, IDC_ITEM_EDIT_PARAMS, IDC_ITEM_AUTO_NAME, IDC_ITEM_THIS_NAME}) Enable(nId, bRecord);
    // A record job always stops.
    Enable(IDC_ITEM_STOP_AT, !bRecord);
    // Stop fields are open for a record job, or for a play job with "Stop at" ticked.
    for (UINT nId : kStopIds) Enable(nId, bRecord || IsChecked(IDC_ITEM_STOP_AT));
    // A file name is typed for every play job, and for a record job set to "This name".
    const BOOL bFile = !bRecord || IsChecked(IDC_ITEM_THIS_NAME);
    Enable(IDC_ITEM_FILE, bFile);
    Enable(IDC_ITEM_BROWSE, bFile);
    Enable(IDC_ITEM_NORMALIZE, bRecord);
    // The percent needs both recording and "Normalize to".
    Enable(IDC_ITEM_PERCENT, bRecord && IsChecked(IDC_ITEM_NORMALIZE));
}

void CScheduleItemDlg::OnClick(UINT nId) {
    auto radio = [this, nId](std::initializer_list<UINT> group) {
        // Checks only the clicked control of its group.
        for (UINT n : group) Check(n, n == nId);
    };
    switch (nId) {
        case IDC_ITEM_PLAY:
            radio({IDC_ITEM_PLAY, IDC_ITEM_RECORD});
            // A play job needs a file.
            Check(IDC_ITEM_THIS_NAME, TRUE);
            Check(IDC_ITEM_AUTO_NAME, FALSE);
            break;
        case IDC_ITEM_RECORD:
            radio({IDC_ITEM_PLAY, IDC_ITEM_RECORD});
            // Ticked to match OnOk, which gives every record job a stop time.
            Check(IDC_ITEM_STOP_AT, TRUE);
            break;
        case IDC_ITEM_ONCE:
        case IDC_ITEM_DAILY:
        case IDC_ITEM_WEEKLY: radio({IDC_ITEM_ONCE, IDC_ITEM_DAILY, IDC_ITEM_WEEKLY}); break;
        case IDC_ITEM_AUTO_NAME:
        case IDC_ITEM_THIS_NAME: radio({IDC_ITEM_AUTO_NAME, IDC_ITEM_THIS_NAME}); break;
        case IDC_ITEM_NOW: {
            SYSTEMTIME now{};
            GetLocalTime(&now);
            Check(IDC_ITEM_ONCE, TRUE);
            Check(IDC_ITEM_DAILY, FALSE);
            Check(IDC_ITEM_WEEKLY, FALSE);
            SetNumber(IDC_ITEM_YEAR, now.wYear);
            SetNumber(IDC_ITEM_MONTH, now.wMonth, "%02i");
            SetNumber(IDC_ITEM_DAY, now.wDay, "%02i");
            // The stop time is one second after now and wraps at midnight: 10:15:30 stops at
            // 10:15:31, and 23:59:59 stops at 00:00:00.
            const int nSecond = (now.wHour * 3600 + now.wMinute * 60 + now.wSecond + 1) % 86400;
            const int start[3] = {now.wHour, now.wMinute, now.wSecond};
            const int stop[3] = {nSecond / 3600, nSecond / 60 % 60, nSecond % 60};
            for (int i = 0; i < 3; ++i) {
                SetNumber(kStartIds[i], start[i], "%02i");
                SetNumber(kStopIds[i], stop[i], "%02i");
            }
            break;
        }
        // Other ids change nothing and skip Refresh.
        default: return;
    }
    Refresh();
}

void CScheduleItemDlg::OnCheck(UINT nId, BOOL bChecked) {
    // Only the two check boxes that affect enabling are handled here.
    if (nId != IDC_ITEM_STOP_AT && nId != IDC_ITEM_NORMALIZE) return;
    Check(nId, bChecked);
    Refresh();
}

void CScheduleItemDlg::OnEditChange(UINT nId, const std::string& text) {
    const int nMax = MaxChars(nId);
    // Text over an edit's limit is cut: "123" in the month edit becomes "12"; a limit of 0 leaves
    // the text whole.
    SetText(nId, nMax > 0 && text.size() > static_cast<std::size_t>(nMax) ? text.substr(0, static_cast<std::size_t>(nMax)) : text);
}

void CScheduleItemDlg::OnWeekdaySelected(int nWeekday) {
    // Picks outside 0..6 are ignored.
    if (nWeekday < 0 || nWeekday > 6) return;
    m_nWeekday = nWeekday;
    SetText(IDC_ITEM_WEEKDAY, WeekdayName(nWeekday));
}

std::pair<int, int> CScheduleItemDlg::SpinRange(UINT nId) const {
    switch (nId) {
        // The year cannot go below the year the editor was opened in.
        case IDC_ITEM_YEAR: return {m_stCreated.wYear, 9999};
        case IDC_ITEM_MONTH: return {1, 12};
        case IDC_ITEM_DAY: return {1, 31};
        case IDC_ITEM_START_HOUR:
        case IDC_ITEM_STOP_HOUR: return {0, 23};
        // Minutes, seconds and any other id use 0..59.
        default: return {0, 59};
    }
}

int CScheduleItemDlg::MaxChars(UINT nId) const {
    switch (nId) {
        case IDC_ITEM_YEAR: return 4;
        case IDC_ITEM_FILE: return static_cast<int>(kMaxFileChars);
        case IDC_ITEM_PERCENT: return 3;
        case IDC_ITEM_MONTH:
        case IDC_ITEM_DAY:
        case IDC_ITEM_START_HOUR:
        case IDC_ITEM_START_MINUTE:
        case IDC_ITEM_START_SECOND:
        case IDC_ITEM_STOP_HOUR:
        case IDC_ITEM_STOP_MINUTE:
        case IDC_ITEM_STOP_SECOND: return 2;
        default: return 0;
    }
}

CScheduleItemDlg::BrowseRequest CScheduleItemDlg::Browse() const {
    // An Open dialog for play and a Save dialog for record, starting at the file edit's text.
    return BrowseRequest{IsChecked(IDC_ITEM_PLAY) != 0, Text(IDC_ITEM_FILE)};
}

CRcdSrcParmDlg CScheduleItemDlg::MakeParamsDialog(const RecordingLineNames& lines) const {
    // Built from the editor's copy, so a second "Edit" starts from the first one's result.
    return CRcdSrcParmDlg(m_params.Params(), lines);
}

void CScheduleItemDlg::OnParamsEdited(const RcdSrcParams& params) {
    // Only the copy changes; the holder receives it at OK.
    m_params.SetParams(params);
    SetText(IDC_ITEM_PARAMS, m_params.ShortText());
}

bool CScheduleItemDlg::OnOk() {
    // A copy is filled in, so the holder stays unchanged when a check fails.
    ScheduleJob job = m_holder.Job();
    const BOOL bRecord = IsChecked(IDC_ITEM_RECORD);
    job.bPlay = !bRecord;
    // Neither Daily nor Weekly means Once.
    job.nKind = IsChecked(IDC_ITEM_DAILY) ? kJobDaily : IsChecked(IDC_ITEM_WEEKLY) ? kJobWeekly : kJobOnce;
    const int nYear = LeadingInt(Text(IDC_ITEM_YEAR)), nMonth = LeadingInt(Text(IDC_ITEM_MONTH)), nDay = LeadingInt(Text(IDC_ITEM_DAY));
    int start[3], stop[3];
    for (int i = 0; i < 3; ++i) {
        start[i] = LeadingInt(Text(kStartIds[i]));
        stop[i] = LeadingInt(Text(kStopIds[i]));
    }
    // A record job always stops, and only a record job can name its file automatically.
    job.bStopAt = IsChecked(IDC_ITEM_STOP_AT) || bRecord;
    job.bAutoName = IsChecked(IDC_ITEM_AUTO_NAME) && bRecord;
    job.bNormalize = IsChecked(IDC_ITEM_NORMALIZE);
    job.nPercent = LeadingInt(Text(IDC_ITEM_PERCENT));
    const std::string& file = Text(IDC_ITEM_FILE);

    const char* pszError = nullptr;
    // Checks run in this order and only the first failure is shown; the date is checked only for
    // once-jobs, and the stop time only when the job stops.
    if (job.nKind == kJobOnce && !IsValidDate(nYear, nMonth, nDay)) {
        pszError = "Invalid date";
    } else if (!IsValidTime(start[0], start[1], start[2])) {
        pszError = "Invalid start time";
    } else if (job.bStopAt && !IsValidTime(stop[0], stop[1], stop[2])) {
        pszError = "Invalid stop time";
    } else if (!job.bAutoName && file.empty()) {
        pszError = "Filename is missing";
    } else if (!job.bAutoName && file.find('"') != std::string::npos) {
        pszError = "Invalid character(s) in the filename";
    } else if (bRecord && job.bNormalize && job.nPercent == 0) {
        pszError = "Normalization percent cannot be zero";
    }
    if (pszError != nullptr) {
        ReportError(pszError, TRUE);
        return false;
    }
    // A once-job takes the typed date and a weekday computed from it; a weekly job keeps its date
    // and takes the chosen weekday; a daily job keeps both.
    if (job.nKind == kJobOnce) {
        job.stStart.wYear = static_cast<WORD>(nYear);
        job.stStart.wMonth = static_cast<WORD>(nMonth);
        job.stStart.wDay = static_cast<WORD>(nDay);
        job.stStart.wDayOfWeek = static_cast<WORD>(WeekdayOfJulianDay(JulianDay(nYear, nMonth, nDay)));
    } else if (job.nKind == kJobWeekly) {
        job.stStart.wDayOfWeek = static_cast<WORD>(m_nWeekday);
    }
    SetTime(job.stStart, start[0], start[1], start[2]);
    // Without a stop, the job's earlier stop time is left as it was.
    if (job.bStopAt) SetTime(job.stStop, stop[0], stop[1], stop[2]);
    if (!job.bNormalize) job.nPercent = 0;
    // Cleared first, so an auto-named job stores an empty name and no earlier characters remain
    // after a shorter name.
    std::memset(job.szFile, 0, sizeof(job.szFile));
    if (!job.bAutoName) std::strncpy(job.szFile, file.c_str(), kMaxFileChars);
    std::memset(job.szParams, 0, sizeof(job.szParams));
    // One byte less than the buffer, so the last byte stays zero from the memset.
    std::strncpy(job.szParams, m_params.ShortText().c_str(), sizeof(job.szParams) - 1);
    m_holder.Params() = m_params;
    // The job is replaced before BuildJobText, which builds the text from the holder's job.
    m_holder.Job() = job;
    m_holder.BuildJobText();
    return true;
}
