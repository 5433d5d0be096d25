// The main view's form: every control of the view by its id, rendered from
// CVocaryxView after each refresh; clicks, the slider, the step list and
// the up-down controls go back to the view. No rules live here.
#pragma once

#include "app/ViewInterfaces.h"

#include <functional>
#include <map>

#include <wx/panel.h>

class COverviewPanel;
class CVocaryxView;
class wxBitmap;
class wxCommandEvent;
class wxGauge;
class wxScrollEvent;
class wxSlider;
class wxSpinEvent;
class wxStaticBitmap;

class CMainForm final : public wxPanel, public IViewRenderer {
public:
    // onLayout runs when the form's size changed (the markers area shown
    // or hidden), so that the frame follows it.
    CMainForm(wxWindow* pParent, CVocaryxView& view, std::function<void()> onLayout);

    void OnViewRefreshed() override;

private:
    void Build();
    wxWindow* Add(UINT nId, wxWindow* pWindow, const char* pszName);
    void OnButton(wxCommandEvent& event);
    void OnSlider(wxScrollEvent& event);
    void OnSpin(wxSpinEvent& event);
    void PlacePointers();

    CVocaryxView& m_view;
    std::function<void()> m_onLayout;
    std::map<UINT, wxWindow*> m_controls;
    wxSlider* m_pSlider = nullptr;
    wxGauge* m_pMeter = nullptr;
    wxPanel* m_pPointerStrip = nullptr;
    COverviewPanel* m_pOverview = nullptr;
    std::map<UINT, std::pair<wxBitmap, wxBitmap>> m_lightImages;  // off, on
    UINT m_nFocus = 0;
    bool m_bPauseShowsContinue = false;
};
