/*
 * Shows a CPcmFormatChooser as a modal dialog: three rows of radio groups for rate, size and
 * channels, a details text, and OK and Cancel. Each click goes to the controller. After each click
 * the binder's callback redraws the controls and enables OK as the controller allows.
 */
#include "gui/ControlBinder.h"
#include "gui/DialogRenderers.h"
#include "ui/PcmFormatChooser.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

int RunPcmFormatView(wxWindow* pParent, CDialogController& controller) {
    auto& ctl = static_cast<CPcmFormatChooser&>(controller);
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption());
    wxWindow* pOk = nullptr;
    // Runs after the binder forwards an event. The dialog is laid out again only when Render
    // returns true, and pOk stays null until the buttons exist.
    CControlBinder binder(ctl, [&] {
        if (binder.Render()) dlg.Layout();
        if (pOk) pOk->Enable(ctl.IsOkEnabled());
    });
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    const auto row = [&](const char* pszLabel, std::initializer_list<UINT> ids) {
        auto* pRow = new wxBoxSizer(wxHORIZONTAL);
        pRow->Add(new wxStaticText(&dlg, wxID_ANY, pszLabel), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        for (wxRadioButton* pRadio : binder.AddRadioGroup(&dlg, ids, [&ctl](UINT nId) { ctl.OnClick(nId); })) {
            pRow->Add(pRadio, 0, wxRIGHT, 8);
        }
        pTop->Add(pRow, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    };
    row("Rate:", {IDC_PCM_RATE_8000, IDC_PCM_RATE_11025, IDC_PCM_RATE_22050, IDC_PCM_RATE_44100});
    row("Size:", {IDC_PCM_BITS_8, IDC_PCM_BITS_16});
    row("Channels:", {IDC_PCM_MONO, IDC_PCM_STEREO});
    auto* pDetails = binder.AddText(&dlg, IDC_PCM_DETAILS);
    pTop->Add(pDetails, 0, wxEXPAND | wxALL, 8);
    pTop->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    pOk = dlg.FindWindow(wxID_OK);
    binder.Render();
    if (pOk) pOk->Enable(ctl.IsOkEnabled());
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    // OK counts only while the controller still enables it; any other ending gives IDCANCEL.
    return dlg.ShowModal() == wxID_OK && ctl.IsOkEnabled() ? IDOK : IDCANCEL;
}
