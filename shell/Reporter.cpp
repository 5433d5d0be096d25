/*
 * Routes messages either to a message box or to an installed log writer, depending on whether a
 * job context with a nonzero mode is active. The writer and the job context are process-wide
 * atomic pointers that InstallLogWriter and InstallJobContext swap. CReportHold installs itself as
 * the writer to capture entries, and on destruction restores the previous writer and replays what
 * it still holds. The Report* helpers build their text from the string table and all funnel into
 * ReportError.
 */
#include "shell/Reporter.h"

#include <atomic>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/ErrorCodes.h"
#include "platform/base/Exception.h"
#include "platform/loop/MessageBox.h"
#include "shell/JobContext.h"
#include "shell/MyException.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"

namespace {

std::atomic<ILogWriter*> g_pLog{nullptr};
std::atomic<const JobContext*> g_pJob{nullptr};

}  // namespace

ILogWriter* InstallLogWriter(ILogWriter* pLog) { return g_pLog.exchange(pLog); }

// Installing in the initializer captures everything reported from here on; m_pPrevious may be null
// or an outer hold, so holds nest.
CReportHold::CReportHold() : m_pPrevious(InstallLogWriter(this)) {}

CReportHold::~CReportHold() {
    // The previous writer is restored before Put, so the held entries go to it and not back into
    // this object.
    InstallLogWriter(m_pPrevious);
    Put(Take());
}

std::vector<CReportHold::Entry> CReportHold::Take() { return std::exchange(m_entries, {}); }

void CReportHold::Put(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        // With no previous writer, or one that refuses the entry, each entry falls back to a box
        // that always shows.
        if (m_pPrevious == nullptr || !m_pPrevious->AppendLogEntry(entry.text, entry.chKind, entry.nJob)) {
            MessageBox(entry.text, MB_OK | MB_ICONEXCLAMATION | MB_ALWAYS_SHOW);
        }
    }
}

bool CReportHold::AppendLogEntry(const std::string& text, char chKind, DWORD nJob) {
    m_entries.push_back(Entry{text, chKind, nJob});
    return true;
}

void InstallJobContext(const JobContext* pJob) { g_pJob.store(pJob); }

const JobContext* GetJobContext() { return g_pJob.load(); }

int ReportError(const std::string& text, BOOL bForceBox, char chKind, const JobContext* pJob) {
    if (pJob == nullptr) pJob = g_pJob.load();
    // bForceBox, a missing job or mode 0 each lead to the box; only an unattended job writes to
    // the log.
    if (!bForceBox && pJob != nullptr && pJob->nMode != 0) {
        ILogWriter* pLog = g_pLog.load();
        if (pLog == nullptr || !pLog->AppendLogEntry(text, chKind, pJob->nJob)) {
            // A failed log write repeats the call with bForceBox set, which takes the box branch,
            // so the message is still seen; the result stays 1.
            ReportError(text, TRUE, chKind, pJob);
        }
        return 1;
    }
    return MessageBox(text, MB_OK | MB_ICONEXCLAMATION | MB_ALWAYS_SHOW);
}

bool LogOnly(const std::string& text, char chKind) {
    ILogWriter* pLog = g_pLog.load();
    return pLog != nullptr && pLog->AppendLogEntry(text, chKind, 0);
}

int ReportStringId(UINT nId, BOOL bForceBox, char chKind, const JobContext* pJob) {
    return ReportError(LoadString(nId), bForceBox, chKind, pJob);
}

int ReportSystemError(DWORD dwCode, const std::string& function, BOOL bForceBox) {
    const std::string text = StrPrintf(LoadString(IDS_UNEXPECTED_ERROR).c_str(), static_cast<int>(dwCode),
                                       function.c_str(), FormatMessage(dwCode).c_str());
    return ReportError(text, bForceBox, 'E');
}

int ReportMultimediaError(MMRESULT nCode, const std::string& function, BOOL bForceBox) {
    if (nCode == MMSYSERR_NOERROR) return 0;
    // Driver texts are cut at 256 characters, and an empty one becomes "?" so its slot in the
    // message is never blank.
    std::string errorText = WaveOutErrorText(nCode).substr(0, 256);
    if (errorText.empty()) errorText = "?";
    // The system uptime fills the last %s, as in "1:05.000 after system load".
    const std::string uptime = FormatMs(GetTickCount());
    const std::string text = StrPrintf(LoadString(IDS_UNEXPECTED_MM_ERROR).c_str(), static_cast<int>(nCode),
                                       function.c_str(), errorText.c_str(), uptime.c_str());
    return ReportError(text, bForceBox, 'E');
}

int ReportException(const CException& e, BOOL bForceBox) {
    std::string text = ExceptionText(e).substr(0, 516);
    if (text.empty()) text = "Unknown error";
    return ReportError(text, bForceBox, 'E');
}

int DoMessageBox(const std::string& text, UINT nType, UINT /*nHelpId*/) {
    // MB_ALWAYS_SHOW, or any button set other than OK, shows a box with the flag stripped; a plain
    // OK box follows the box-or-log rule.
    if ((nType & MB_ALWAYS_SHOW) != 0 || (nType & MB_TYPEMASK) != MB_OK) {
        return MessageBox(text, nType & ~MB_ALWAYS_SHOW);
    }
    return ReportError(text, FALSE, 'E');
}
