/*
 * Keeps the schedule window's rows as parsed jobs, each with the stored text it was read from, and
 * changes them only in memory through the New, Clone, Edit, enable, delete and delete-when-done
 * commands, each ending in Refresh. OnOk reopens the store, compares every changed or deleted job
 * with its read text, checks start conflicts over the merged schedule and writes only when both
 * checks pass. When stored jobs differ, Rebase reloads the rows and puts the other pending edits
 * back. Open comes first; BeginEdit and EndEdit bracket each editor run and share m_editor.
 */
#include "ui/ScheduleDlg.h"

#include <algorithm>
#include <map>
#include <set>

#include "schedule/JobStatus.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/CmdLine.h"
#include "shell/Reporter.h"
#include "shell/TextFormat.h"

namespace {

constexpr const char* kColWidthValue = "SchedColWidth";
constexpr const char* kDeleteWhenDone = "DeleteWhenDone";
constexpr const char* kLastNumb = "LastNumb";
// Its %i is filled with the number of stale jobs, those whose stored text no longer matches what
// this dialog read.
constexpr const char* kChangedElsewhere =
    "%i scheduled job(s) were changed or deleted elsewhere while this window was open. They are shown as they are "
    "now; your other changes are kept. Check them and press OK again to save.";

}  // namespace

CScheduleDlg::CScheduleDlg(CRegCache& settingsKey, IScheduleObserver& observer, std::string rcdSrcParm)
    : m_settingsKey(settingsKey), m_observer(observer), m_strRcdSrcParm(std::move(rcdSrcParm)) {
    SetText(IDC_SCHED_NEW, "&New");
    SetText(IDC_SCHED_CLONE, "&Clone");
    SetText(IDC_SCHED_EDIT, "&Edit");
    SetText(IDC_SCHED_ENABLE, "En./&Dis.");
    SetText(IDC_SCHED_DELETE, "Delete");
    SetText(IDC_SCHED_DELETE_DONE, "Delete &when done");
    SetText(IDC_SCHED_OK, "OK");
}

void CScheduleDlg::Open() {
    CRegCache store;
    store.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    DeleteCompletedJobs(store);
    const RegValue* pOn = store.Get(kDeleteWhenDone);
    // Only a nonzero REG_DWORD counts as on; both copies start equal, so HasChanges sees only the
    // user's toggles.
    m_bDeleteWhenDone = m_bDeleteWhenDoneRead = pOn != nullptr && pOn->nType == REG_DWORD && pOn->dwValue != 0;
    m_rows = ReadRows(store);
    m_deleted.clear();

    m_widths.fill(0);
    if (const RegValue* pWidths = m_settingsKey.Get(kColWidthValue)) {
        TokenItem items[kScheduleColumns];
        int nItems = 0;
        // At most kScheduleColumns comma-separated tokens are taken; a value of another type
        // leaves nItems at 0.
        if (pWidths->nType == REG_SZ) nItems = SplitTokens(pWidths->strText.c_str(), ',', 0, kNoLengthLimit, kScheduleColumns, items);
        for (int i = 0; i < nItems && i < kScheduleColumns; ++i) m_widths[static_cast<std::size_t>(i)] = static_cast<int>(items[i].nValue);
        // A wrong count is reported, but the widths that were read are still kept and the rest
        // stay 0: "80,120" fills two columns.
        if (nItems != kScheduleColumns) m_settingsKey.ReportBadValue(kColWidthValue);
    }
    m_nFocus = 0;
    Refresh();
}

std::vector<CScheduleDlg::JobRow> CScheduleDlg::ReadRows(CRegCache& store) {
    std::vector<JobRow> rows;
    CScheduleJobHolder holder;
    store.Rewind();
    while (const RegValue* pValue = store.Next()) {
        // Values whose name does not start with the first six characters of kSchedPrefix are not
        // jobs and are passed over without a report.
        if (pValue->pName->compare(0, 6, kSchedPrefix) != 0) continue;
        DWORD nNumber = 0;
        // A job value with an unreadable number, a non-string type or text that does not parse is
        // reported and left out of the rows.
        if (!JobValueNumber(*pValue, &nNumber) || pValue->nType != REG_SZ || !holder.ParseJob(nNumber, pValue->strText, false)) {
            store.ReportBadValue(*pValue->pName);
            continue;
        }
        JobRow row;
        row.nNumber = nNumber;
        // strBase keeps the stored text exactly, for OnOk's comparison; strText is the holder's
        // text for the parsed job.
        row.strBase = pValue->strText;
        row.strText = holder.Job().strText;
        row.job = holder.Job();
        rows.push_back(std::move(row));
    }
    CJobStatuses statuses;
    statuses.Read();
    // Statuses come from the job-status store, not from the job text, and are put on the rows
    // after all of them are read.
    for (JobRow& row : rows) row.job.chStatus = statuses.StatusOf(row.job);
    return rows;
}

void CScheduleDlg::Refresh() {
    // Row texts depend on the current moment, so every Refresh rebuilds all of them.
    const double dNow = NowMoment();
    for (JobRow& row : m_rows) row.texts = RowTextsOf(row.job, dNow);
    const int nRows = RowCount();
    // Keeps the focus on an existing row: three rows with focus 3 after a delete give focus 2; an
    // empty list gives 0.
    if (m_nFocus >= nRows) m_nFocus = nRows > 0 ? nRows - 1 : 0;
    Enable(IDC_SCHED_NEW, nRows < kMaxScheduleRows);
    Enable(IDC_SCHED_CLONE, nRows >= 1 && nRows < kMaxScheduleRows);
    Enable(IDC_SCHED_EDIT, nRows >= 1);
    Enable(IDC_SCHED_ENABLE, nRows >= 1);
    Enable(IDC_SCHED_DELETE, nRows >= 1);
    Check(IDC_SCHED_DELETE_DONE, m_bDeleteWhenDone);
}

void CScheduleDlg::SetFocus(int nRow) {
    if (nRow >= 0 && nRow < RowCount()) m_nFocus = nRow;
}

bool CScheduleDlg::Parse(const JobRow& row) {
    // The status is copied from the row onto the editor's job after parsing.
    const bool bOk = m_editor.ParseJob(row.nNumber, row.strText, false);
    m_editor.Job().chStatus = row.job.chStatus;
    return bOk;
}

std::unique_ptr<CScheduleItemDlg> CScheduleDlg::BeginEdit(Command command) {
    const UINT nButton = command == Command::New ? IDC_SCHED_NEW : command == Command::Clone ? IDC_SCHED_CLONE : IDC_SCHED_EDIT;
    // Each command is allowed only while its button is enabled, so the row-limit and empty-list
    // checks in Refresh guard here too.
    if (!IsEnabled(nButton)) return nullptr;
    m_editing = command;
    if (command == Command::New) {
        m_editor.SetNewDefaults(m_strRcdSrcParm);
    } else {
        // Clone and Edit start from the focused row's text; text that does not parse gives null
        // and no editor.
        if (!Parse(m_rows[static_cast<std::size_t>(m_nFocus)])) return nullptr;
        if (command == Command::Clone) {
            // The clone gets number 0 and status '-', so EndEdit appends it as a new row that is
            // numbered at OK.
            m_editor.Job().nNumber = 0;
            m_editor.Job().chStatus = '-';
        }
    }
    return std::make_unique<CScheduleItemDlg>(m_editor, m_lines);
}

void CScheduleDlg::EndEdit(bool bOk) {
    if (bOk) {
        const ScheduleJob& job = m_editor.Job();
        if (m_editing == Command::Edit) {
            // An edit keeps the row's number and strBase, so OK still compares against the text
            // first read.
            JobRow& row = m_rows[static_cast<std::size_t>(m_nFocus)];
            row.job = job;
            row.strText = job.strText;
            row.bChanged = true;
        } else {
            // New and cloned rows have number 0 and an empty base, and take the focus once
            // appended.
            JobRow row;
            row.job = job;
            row.strText = job.strText;
            row.bChanged = true;
            m_rows.push_back(std::move(row));
            m_nFocus = RowCount() - 1;
        }
    }
    Refresh();
}

void CScheduleDlg::OnEnableDisable() {
    if (RowCount() == 0) return;
    JobRow& row = m_rows[static_cast<std::size_t>(m_nFocus)];
    if (!Parse(row)) return;
    m_editor.Job().bEnabled = !m_editor.Job().bEnabled;
    // The text is rebuilt from the flipped job, because strText is what OK writes.
    m_editor.BuildJobText();
    row.job = m_editor.Job();
    row.strText = row.job.strText;
    row.bChanged = true;
    Refresh();
}

void CScheduleDlg::OnDelete() {
    if (RowCount() == 0) return;
    const auto it = m_rows.begin() + m_nFocus;
    // Only stored jobs are remembered, with their read text, so OK can check that nobody else
    // changed them; a new row simply disappears.
    if (it->nNumber != 0) m_deleted.push_back(Deleted{it->nNumber, it->strBase});
    m_rows.erase(it);
    Refresh();
}

void CScheduleDlg::OnDeleteWhenDone(BOOL bOn) {
    // Normalized to 0 or 1 to match the value Open read, so HasChanges compares like with like.
    m_bDeleteWhenDone = bOn ? 1 : 0;
    Refresh();
}

bool CScheduleDlg::HasChanges() const {
    return !m_deleted.empty() || m_bDeleteWhenDone != m_bDeleteWhenDoneRead ||
           std::any_of(m_rows.begin(), m_rows.end(), [](const JobRow& row) { return row.bChanged; });
}

bool CScheduleDlg::OnOk() {
    std::vector<ScheduleJob> jobs;
    for (const JobRow& row : m_rows) jobs.push_back(row.job);
    if (FindStartConflict(jobs)) {
        ReportError(kStartConflictText, TRUE);
        return false;
    }
    // Without changes, OK succeeds without opening the store.
    if (!HasChanges()) return true;

    // From here to the write-back the semaphore is held: nothing may report
    // or open another key until it is released.
    CRegCache store;
    store.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, TRUE);
    if (store.TakeError()) {
        store.DiscardChanges();  // reports the failure
        return false;
    }
    std::vector<DWORD> stale;
    std::set<DWORD> touched;
    // True when the stored value still equals the text this dialog read; a missing value is
    // accepted only for a deletion.
    auto unchangedElsewhere = [&store](DWORD nNumber, const std::string& base, bool bGoneIsFine) {
        const RegValue* p = store.Get(JobValueName(nNumber));
        if (p == nullptr) return bGoneIsFine;
        return p->nType == REG_SZ && p->strText == base;
    };
    for (const JobRow& row : m_rows) {
        // New rows have nothing stored to compare with, and unchanged rows come from the store
        // below.
        if (row.nNumber == 0 || !row.bChanged) continue;
        touched.insert(row.nNumber);
        if (!unchangedElsewhere(row.nNumber, row.strBase, false)) stale.push_back(row.nNumber);
    }
    for (const Deleted& gone : m_deleted) {
        touched.insert(gone.nNumber);
        if (!unchangedElsewhere(gone.nNumber, gone.strBase, true)) stale.push_back(gone.nNumber);
    }
    // The schedule as it will be: the store's other jobs (added or changed
    // elsewhere too) with this dialog's.
    DWORD nLast = 0;
    std::vector<ScheduleJob> result;
    CScheduleJobHolder holder;
    store.Rewind();
    while (const RegValue* pValue = store.Next()) {
        DWORD nNumber = 0;
        if (!JobValueNumber(*pValue, &nNumber)) continue;
        // nLast includes every job value's number, even one whose text does not parse, so no new
        // number repeats a stored one.
        nLast = std::max(nLast, nNumber);
        // Touched numbers are left out here because this dialog's rows or deletions replace them.
        if (touched.count(nNumber) == 0 && pValue->nType == REG_SZ && holder.ParseJob(nNumber, pValue->strText, false)) {
            result.push_back(holder.Job());
        }
    }
    for (const JobRow& row : m_rows) {
        if (row.nNumber == 0 || row.bChanged) result.push_back(row.job);
    }
    // Stale jobs take precedence; the conflict check runs only when none are stale.
    const bool bConflict = stale.empty() && FindStartConflict(result);
    if (!stale.empty() || bConflict) {
        // Changes are dropped before any message box, since nothing may report while the store is
        // held.
        store.DiscardChanges();
        if (bConflict) {
            ReportError(kStartConflictText, TRUE);
            return false;
        }
        ReportError(StrPrintf(kChangedElsewhere, static_cast<int>(stale.size())), TRUE);
        // The rows are reloaded so the user sees the store's versions of the stale jobs.
        Rebase(stale);
        return false;
    }

    const RegValue* pLast = store.Get(kLastNumb);
    // New numbers start above both LastNumb and every stored number: jobs 3 and 7 with LastNumb 9
    // give new rows 10 and 11.
    if (pLast != nullptr && pLast->nType == REG_DWORD) nLast = std::max(nLast, pLast->dwValue);
    for (JobRow& row : m_rows) {
        if (row.nNumber == 0) {
            row.nNumber = ++nLast;
            // LastNumb is rewritten with each new number, ending at the highest one handed out.
            store.Set(kLastNumb, REG_DWORD, nLast, "");
        }
        // New rows are written here too, since they are always marked changed.
        if (row.bChanged) store.Set(JobValueName(row.nNumber), REG_SZ, 0, row.strText);
    }
    for (const Deleted& gone : m_deleted) store.Delete(JobValueName(gone.nNumber));
    if (m_bDeleteWhenDone != m_bDeleteWhenDoneRead) store.Set(kDeleteWhenDone, REG_DWORD, m_bDeleteWhenDone, "");
    store.Flush();
    if (store.TakeError()) return false;
    for (JobRow& row : m_rows) {
        // After a write, the stored text becomes the base, so a later OK compares against what was
        // written.
        row.strBase = row.strText;
        row.bChanged = false;
    }
    m_deleted.clear();
    m_bDeleteWhenDoneRead = m_bDeleteWhenDone;
    // Reached only after a successful flush.
    m_observer.OnScheduleWritten();
    return true;
}

void CScheduleDlg::Rebase(const std::vector<DWORD>& stale) {
    // Edits and deletions of stale numbers are dropped; all other pending changes are collected so
    // they can be put back.
    const std::set<DWORD> staleSet(stale.begin(), stale.end());
    std::map<DWORD, JobRow> edited;
    std::vector<JobRow> added;
    std::set<DWORD> deleted;
    for (JobRow& row : m_rows) {
        if (row.nNumber == 0) {
            // New rows are kept as they are and appended after the stored ones.
            added.push_back(std::move(row));
        } else if (row.bChanged && staleSet.count(row.nNumber) == 0) {
            edited.emplace(row.nNumber, std::move(row));
        }
    }
    std::vector<Deleted> stillDeleted;
    for (const Deleted& gone : m_deleted) {
        if (staleSet.count(gone.nNumber) == 0) {
            deleted.insert(gone.nNumber);
            stillDeleted.push_back(gone);
        }
    }
    CRegCache store;
    store.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
    std::vector<JobRow> rows;
    for (JobRow& row : ReadRows(store)) {
        // A pending deletion keeps its job off the list; an edited row replaces the store's row
        // with the same number, and every other row shows the store's current version.
        if (deleted.count(row.nNumber) != 0) continue;
        const auto it = edited.find(row.nNumber);
        rows.push_back(it != edited.end() ? std::move(it->second) : std::move(row));
    }
    for (JobRow& row : added) rows.push_back(std::move(row));
    m_rows = std::move(rows);
    m_deleted = std::move(stillDeleted);
    Refresh();
}

void CScheduleDlg::OnClose(const std::array<int, kScheduleColumns>& widths) {
    std::string text;
    // Widths are joined with commas, as in "80,120,...", the form Open splits.
    for (std::size_t i = 0; i < widths.size(); ++i) text += (i == 0 ? "" : ",") + std::to_string(widths[i]);
    m_settingsKey.Set(kColWidthValue, REG_SZ, 0, text);
    m_settingsKey.Flush();
}
