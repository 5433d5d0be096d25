// The "Record/Play Schedule" list's controller: the jobs of the store as
// rows with seven columns, "&New", "&Clone", "&Edit", "En./&Dis.",
// "Delete", "Delete &when done", OK and Cancel. Edits stay in the
// controller until OK.
//
// OK writes under the registry semaphore, from one re-read of the store to
// its write-back: new jobs take their numbers there, after "LastNumb" and
// every job number already stored, so two open schedule windows, or one and
// vocaryx-reg, never hand out the same Sched_N; a job changed or deleted
// elsewhere since it was read is not overwritten: OK then writes nothing,
// says so, shows the store's version of those jobs and keeps the other
// edits for the next OK. After a write the observer is told (the driver and
// the launcher re-read the schedule). Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "schedule/ScheduleJob.h"
#include "ui/DialogController.h"
#include "ui/DialogControls.h"
#include "ui/ScheduleItemDlg.h"
#include "ui/ScheduleRows.h"

class CRegCache;

enum : UINT {
    IDC_SCHED_LIST = 2501,
    IDC_SCHED_NEW = 2502,
    IDC_SCHED_CLONE = 2503,
    IDC_SCHED_EDIT = 2504,
    IDC_SCHED_ENABLE = 2505,
    IDC_SCHED_DELETE = 2506,
    IDC_SCHED_DELETE_DONE = 2507,  // check box
    IDC_SCHED_OK = 2508,
};

inline constexpr const char* kDeleteJobQuestion = "Are you sure you want to delete it?";
inline constexpr const char* kDiscardChangesQuestion = "Are you sure you want to discard all changes?";
inline constexpr const char* kStartConflictText = "Two jobs cannot start at the same time.";
inline constexpr int kMaxScheduleRows = 1000;

// Told after OK wrote the schedule.
class IScheduleObserver {
public:
    virtual ~IScheduleObserver() = default;
    virtual void OnScheduleWritten() = 0;
};

class CScheduleDlg final : public CDialogController, public CDialogControls {
public:
    static constexpr const char* kCaption = "Record/Play Schedule";
    const char* Caption() const override { return kCaption; }
    enum class Command { New, Clone, Edit };

    // settingsKey: the application's cache of the product key, for
    // "SchedColWidth"; rcdSrcParm: the parameters a new job starts with.
    CScheduleDlg(CRegCache& settingsKey, IScheduleObserver& observer, std::string rcdSrcParm);

    // The mixer's line names, for the editor's "Edit".
    void SetLineNames(RecordingLineNames lines) { m_lines = std::move(lines); }

    // Deletes the completed once-jobs (when "Delete &when done" is on),
    // reads the jobs and the column widths.
    void Open();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const ScheduleRowTexts& Row(int nRow) const { return m_rows[static_cast<std::size_t>(nRow)].texts; }
    int Focus() const { return m_nFocus; }
    void SetFocus(int nRow);
    // The widths read from "SchedColWidth"; 0: as wide as the title.
    const std::array<int, kScheduleColumns>& ColumnWidths() const { return m_widths; }

    // "&New", "&Clone" or "&Edit" (also a double click): the editor to run,
    // null when the command is not enabled. After it closes, EndEdit.
    std::unique_ptr<CScheduleItemDlg> BeginEdit(Command command);
    void EndEdit(bool bOk);
    void OnEnableDisable();
    // After Yes to kDeleteJobQuestion.
    void OnDelete();
    void OnDeleteWhenDone(BOOL bOn);

    // Whether Cancel must ask kDiscardChangesQuestion.
    bool HasChanges() const;
    // OK: false (after its message) while the dialog must stay open.
    bool OnOk();
    // The dialog goes (after OK or Cancel): the column widths are kept.
    void OnClose(const std::array<int, kScheduleColumns>& widths);

private:
    struct JobRow {
        DWORD nNumber = 0;      // 0: new, numbered at OK
        std::string strBase;    // the stored text as read; compared at OK
        bool bChanged = false;
        std::string strText;    // the text to store
        ScheduleJob job;
        ScheduleRowTexts texts;
    };
    struct Deleted {
        DWORD nNumber;
        std::string strBase;
    };

    std::vector<JobRow> ReadRows(CRegCache& store);
    void Refresh();
    bool Parse(const JobRow& row);
    // After OK found jobs changed elsewhere: the store's rows again, with
    // this dialog's edits of every other job put back on them.
    void Rebase(const std::vector<DWORD>& stale);

    CRegCache& m_settingsKey;
    IScheduleObserver& m_observer;
    std::string m_strRcdSrcParm;
    RecordingLineNames m_lines;
    CScheduleJobHolder m_editor;
    Command m_editing = Command::New;
    std::vector<JobRow> m_rows;
    std::vector<Deleted> m_deleted;
    BOOL m_bDeleteWhenDone = 0;
    BOOL m_bDeleteWhenDoneRead = 0;
    int m_nFocus = 0;
    std::array<int, kScheduleColumns> m_widths{};
};
