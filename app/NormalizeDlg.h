// The "Normalization" dialog's controller: the switch and the percent of the
// current sound, and the states of its controls. The host shows it (IHostServices::RunModal);
// headless it is never confirmed. Main thread only.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"
#include "ui/DialogController.h"

class CNormalizeDlg final : public CDialogController {
public:
    static constexpr const char* kCaption = "Normalization";
    const char* Caption() const override { return kCaption; }

    // bFactorsReady: the sound's normalization factors are ready.
    CNormalizeDlg(BOOL bNormalize, int nPercent, BOOL bReadOnly, BOOL bFactorsReady);

    // Ticking or clearing "Normalize to".
    void OnCheck(BOOL bChecked);
    // Every change of the percent edit.
    void OnEditChange(const std::string& text);

    BOOL IsCheckEnabled() const { return !m_bReadOnly; }
    BOOL IsEditEnabled() const { return !m_bReadOnly && m_bNormalize; }
    BOOL IsOkEnabled() const { return m_bOkEnabled; }
    // "Press OK to re-normalize with the appended part" shown.
    BOOL IsNoteShown() const { return m_bNote; }
    std::string EditText() const { return std::to_string(m_nPercent); }

    BOOL m_bNormalize;
    int m_nPercent;
    BOOL m_bReadOnly;
    BOOL m_bNote;

private:
    BOOL m_bOkEnabled;
};
