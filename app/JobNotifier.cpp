#include "app/JobNotifier.h"

#include "app/AppInterfaces.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "platform/desktop/Notifications.h"
#include "platform/files/Path.h"
#include "schedule/Log.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"

namespace {

JobNoticeSender& Sender() {
    static JobNoticeSender sender;
    return sender;
}

// The text of the job's newest error entry: why it failed.
std::string LastErrorOfJob(DWORD nJob) {
    std::string text;
    CRegCache log;
    log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    log.Rewind();
    while (const RegValue* pValue = log.Next()) {
        const std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
        if (entry && entry->nJobNumber == nJob && entry->chType == kLogError) text = *entry->pText;
    }
    return text;
}

}  // namespace

void InstallJobNoticeSender(JobNoticeSender sender) { Sender() = std::move(sender); }

void NotifyJobEnded(IJobHost& app, const CVocaryxView& view, const CVocaryxDoc& doc, bool bFailed, bool bInterrupted) {
    const CmdLineParams& job = app.Job().params;
    // A schedule job refused before it was read has no kind yet; a command
    // line that only opens a file is no job to announce.
    const bool bKindKnown = job.bPlay || job.bRecord;
    if (job.nMode == 0 || (!bKindKnown && !(job.nMode == 1 && bFailed))) return;
    const bool bSessionBus = Sender() ? true : platform::SessionBusAvailable();
    if (app.Settings().strNotifyOff != "0" || !bSessionBus) return;
    JobOutcome outcome;
    outcome.bRecord = job.bRecord != 0;
    outcome.bKindKnown = bKindKnown;
    outcome.bFailed = bFailed;
    outcome.bInterrupted = bInterrupted;
    // A recording is in the file the save gave the document; a failed save
    // leaves none.
    const std::string file = job.bRecord ? doc.GetPathName() : std::string(job.szFileName);
    if (!file.empty() && !(job.bRecord && bFailed && !bInterrupted)) outcome.strFile = GetFullPathName(file);
    outcome.dSeconds = view.m_dLength;
    if (bFailed) outcome.strReason = LastErrorOfJob(job.nJob);
    const std::optional<JobNotice> notice = MakeJobNotice(outcome, app.Settings().strNotifyOff, bSessionBus);
    if (!notice) return;
    if (Sender()) {
        Sender()(*notice);
    } else {
        platform::SendDesktopNotification(notice->strSummary, notice->strBody);
    }
}
