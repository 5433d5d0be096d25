// What a dialog's controller shows, by control id: each control's text,
// whether it is enabled, ticked or selected, and shown. A renderer copies
// these onto its widgets after every handler it forwards; it decides nothing
// itself. Main thread only.
#pragma once

#include <map>
#include <string>

#include "platform/base/WinTypes.h"

struct ControlState {
    std::string strText;  // caption, label or edit content
    BOOL bEnabled = 1;
    BOOL bChecked = 0;  // check boxes and radios
    BOOL bShown = 1;
};

class CDialogControls {
public:
    // A control nobody set reads as an empty, enabled, unticked, shown one.
    const ControlState& Control(UINT nId) const {
        const auto it = m_controls.find(nId);
        return it != m_controls.end() ? it->second : Empty();
    }
    const std::string& Text(UINT nId) const { return Control(nId).strText; }
    BOOL IsEnabled(UINT nId) const { return Control(nId).bEnabled; }
    BOOL IsChecked(UINT nId) const { return Control(nId).bChecked; }
    BOOL IsShown(UINT nId) const { return Control(nId).bShown; }

protected:
    ControlState& At(UINT nId) { return m_controls[nId]; }
    void SetText(UINT nId, std::string text) { At(nId).strText = std::move(text); }
    void Enable(UINT nId, BOOL bEnabled) { At(nId).bEnabled = bEnabled ? 1 : 0; }
    void Check(UINT nId, BOOL bChecked) { At(nId).bChecked = bChecked ? 1 : 0; }
    void Show(UINT nId, BOOL bShown) { At(nId).bShown = bShown ? 1 : 0; }

private:
    static const ControlState& Empty() {
        static const ControlState empty;
        return empty;
    }
    std::map<UINT, ControlState> m_controls;
};
