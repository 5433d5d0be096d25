// The "Schedule item" editor's controller: edits one job of a
// CScheduleJobHolder. The controls hold texts as the user typed them; OK
// reads them into a copy of the job, checks it (each failure an error box,
// the editor staying open) and only then replaces the holder's job and
// rebuilds its text. Cancel changes nothing. Main thread only.
#pragma once

#include <string>
#include <utility>

#include "audio/MixerLines.h"
#include "schedule/ScheduleJob.h"
#include "ui/DialogController.h"
#include "ui/DialogControls.h"
#include "ui/RcdSrcParmDlg.h"

enum : UINT {
    IDC_ITEM_PLAY = 2601,  // radios
    IDC_ITEM_RECORD = 2602,
    IDC_ITEM_ONCE = 2603,  // radios
    IDC_ITEM_DAILY = 2604,
    IDC_ITEM_WEEKLY = 2605,
    IDC_ITEM_YEAR = 2606,  // numeric edits with spins
    IDC_ITEM_MONTH = 2607,
    IDC_ITEM_DAY = 2608,
    IDC_ITEM_WEEKDAY = 2609,  // list: WeekdayName(0..6); its text is the choice
    IDC_ITEM_START_HOUR = 2610,
    IDC_ITEM_START_MINUTE = 2611,
    IDC_ITEM_START_SECOND = 2612,
    IDC_ITEM_STOP_AT = 2613,  // check box
    IDC_ITEM_STOP_HOUR = 2614,
    IDC_ITEM_STOP_MINUTE = 2615,
    IDC_ITEM_STOP_SECOND = 2616,
    IDC_ITEM_NOW = 2617,
    IDC_ITEM_PARAMS = 2618,  // read-only: the parameters' short form
    IDC_ITEM_EDIT_PARAMS = 2619,
    IDC_ITEM_AUTO_NAME = 2620,  // radios
    IDC_ITEM_THIS_NAME = 2621,
    IDC_ITEM_FILE = 2622,
    IDC_ITEM_BROWSE = 2623,
    IDC_ITEM_NORMALIZE = 2624,  // check box
    IDC_ITEM_PERCENT = 2625,
    IDC_ITEM_STATUS = 2626,  // read-only, multi-line: the job's log entries
    IDC_ITEM_OK = 2627,
};

inline constexpr const char* kWaveFilter = "Wave files (*.wav)|*.WAV|All files (*.*)|*.*||";

class CScheduleItemDlg final : public CDialogController, public CDialogControls {
public:
    static constexpr const char* kCaption = "Schedule item";
    const char* Caption() const override { return kCaption; }

    // What "Browse" shows: an Open dialog for a play job, a Save dialog
    // (asking before it overwrites) for a record job.
    struct BrowseRequest {
        bool bOpen;
        std::string strStart;
        const char* pszFilter = kWaveFilter;
        const char* pszDefaultExt = "WAV";
    };

    // The holder's job is shown and, on a good OK, replaced; it must
    // outlive the editor. lines: the mixer's, for "Edit".
    explicit CScheduleItemDlg(CScheduleJobHolder& holder, RecordingLineNames lines = {});

    void OnClick(UINT nId);  // radios, "Now"
    void OnCheck(UINT nId, BOOL bChecked);
    void OnEditChange(UINT nId, const std::string& text);
    void OnWeekdaySelected(int nWeekday);
    int Weekday() const { return m_nWeekday; }
    // The lowest and highest value of a numeric edit's spin, and the most
    // characters an edit takes (0: no limit of its own).
    std::pair<int, int> SpinRange(UINT nId) const;
    int MaxChars(UINT nId) const;

    BrowseRequest Browse() const;
    void OnBrowsed(const std::string& path) { OnEditChange(IDC_ITEM_FILE, path); }
    // "Edit": the recording-parameters dialog for the job's parameters, and
    // its result after OK.
    CRcdSrcParmDlg MakeParamsDialog(const RecordingLineNames& lines) const;
    CRcdSrcParmDlg MakeParamsDialog() const { return MakeParamsDialog(m_lines); }
    void OnParamsEdited(const RcdSrcParams& params);

    // False (after an error box) when the fields do not make a job.
    bool OnOk();

private:
    void ShowJob(const ScheduleJob& job);
    void Refresh();
    void SetNumber(UINT nId, int nValue, const char* pszFormat = "%i");

    CScheduleJobHolder& m_holder;
    CRcdSrcParmHolder m_params;  // edited by "Edit"; the holder's on OK
    RecordingLineNames m_lines;
    SYSTEMTIME m_stCreated{};
    int m_nWeekday = 0;
};
