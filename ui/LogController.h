// The "View Log" window's logic without the window: the list of entries, the
// selected entry's text, automatic deletion and "Clear all". The window (with
// the GUI) shows Lines(), SelectedText() and the two deletion controls, and
// calls the commands.
//
// Reading for display takes the registry semaphore only for the read itself;
// each command takes it from its re-read to its write-back. So a user who
// keeps the log open never holds up other instances, jobs or vocaryx-reg.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "schedule/Log.h"
#include "ui/DialogController.h"

inline constexpr const char* kClearLogQuestion = "Are you sure you want to clear all Log entries?";

class CLogController final : public CDialogController {
public:
    static constexpr const char* kCaption = "View Log";
    const char* Caption() const override { return kCaption; }

    struct Line {
        std::string strName;  // the entry's value name
        std::string strLine;  // "S 2000.02.03 23:57:24  Job started"
        std::string strText;  // the whole message
    };

    // Ages the log, fills the list and selects the newest line.
    void Open();
    // Re-reads the log and fills the list again, keeping the selected line
    // (the last one when the list became shorter). Malformed values are
    // reported.
    void Refresh();
    // Refreshes only when the log changed since the last fill (a job of
    // this or another instance wrote an entry, ageing or "Clear all" ran
    // elsewhere); cheap enough for a window's timer. True when it did.
    bool RefreshIfChanged();

    const std::vector<Line>& Lines() const { return m_lines; }
    // -1 when the list is empty.
    int Selected() const { return m_nSelected; }
    void Select(int nLine);
    // The selected entry's text; empty without a selection.
    std::string SelectedText() const;

    bool AutoDelete() const { return m_bAutoDelete; }
    DWORD DeleteAfterDays() const { return m_nDeleteAfterDays; }
    // The "Auto delete after" box clicked.
    void SetAutoDelete(bool bOn);
    // The days edit changed: its leading decimal number counts.
    void SetDeleteAfterDays(const std::string& text);
    // After the user answered Yes to kClearLogQuestion: deletes every entry;
    // malformed values and the settings values stay.
    void ClearAll();

private:
    std::vector<Line> m_lines;
    int m_nSelected = -1;
    bool m_bAutoDelete = true;
    DWORD m_nDeleteAfterDays = 7;
    bool m_bFilling = false;
    LogStamp m_stamp;  // as the last fill found the log
};
