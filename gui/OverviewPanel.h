// The waveform overview's renderer: draws the columns, the selection, the
// position and the markers that the view's COverview holds, in device pixels,
// repainting only the columns that changed, at most about 15 times a second;
// forwards the mouse to the controller and its commands to the view. No
// rules live here. It wakes when the view refreshes (and polls only while an
// opened file's scan brings levels), so an idle window costs nothing.
#pragma once

#include "ui/Overview.h"

#include <wx/panel.h>
#include <wx/timer.h>

class CVocaryxView;
class wxMouseEvent;
class wxPaintEvent;

class COverviewPanel final : public wxPanel {
public:
    COverviewPanel(wxWindow* pParent, CVocaryxView& view);
    // Never the keyboard's: the slider and the marker buttons do the same
    // from the keyboard, and a focused panel would take the plain-letter
    // accelerators' keys as text.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    // After a refresh of the view: repaints what changed now, or once the
    // last repaint is far enough behind.
    void Wake();

private:
    void OnPaint(wxPaintEvent& event);
    void OnTick();
    void OnMouse(wxMouseEvent& event);
    // Device pixels: the panel's columns.
    double Scale() const;
    int ColumnAt(int x) const;

    CVocaryxView& m_view;
    COverview& m_overview;
    wxTimer m_timer;
    DWORD m_dwLastTick = 0;
};
