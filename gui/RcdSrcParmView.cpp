/*
 * Shows a CRcdSrcParmDlg as a modal dialog in three parts: the recording mode, the quality the
 * recording is converted to, and the sound card's lines. Radio buttons forward their ids to
 * OnClick, check boxes forward their ids and states to OnCheck, and the speed list reports its
 * index to OnSpeedSelected. After each forwarded event the binder's callback redraws the controls
 * and fits the dialog when Render returns true. It then puts the speed list back on the
 * controller's index and enables OK as the controller allows.
 */
#include "gui/ControlBinder.h"
#include "gui/DialogRenderers.h"
#include "platform/wx/Toolkit.h"
#include "ui/RcdSrcParmDlg.h"

#include <wx/choice.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

int RunRcdSrcParmView(wxWindow* pParent, CDialogController& controller) {
    auto& ctl = static_cast<CRcdSrcParmDlg&>(controller);
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption());
    wxWindow* pOk = nullptr;
    wxChoice* pSpeed = nullptr;
    // The speed list is only registered through AddPlain, so this callback copies the controller's
    // SpeedIndex into its selection, and only when the two differ.
    CControlBinder binder(ctl, [&] {
        if (binder.Render()) dlg.Fit();
        if (pSpeed && pSpeed->GetSelection() != ctl.SpeedIndex()) pSpeed->SetSelection(ctl.SpeedIndex());
        if (pOk) pOk->Enable(ctl.IsOkEnabled());
    });
    const auto radios = [&](wxWindow* pParentWindow, std::initializer_list<UINT> ids) {
        return binder.AddRadioGroup(pParentWindow, ids, [&ctl](UINT nId) { ctl.OnClick(nId); });
    };
    const auto check = [&](wxWindow* pParentWindow, UINT nId) {
        return binder.AddCheck(pParentWindow, nId, [&ctl, nId](bool bChecked) { ctl.OnCheck(nId, bChecked); });
    };
    auto* pTop = new wxBoxSizer(wxVERTICAL);

    // The mode, with what it records.
    const auto modes = radios(&dlg, {IDC_RCD_SOFTWARE, IDC_RCD_ACCELERATED, IDC_RCD_BOARD});
    const auto speeds = radios(&dlg, {IDC_RCD_MAX_SPEED, IDC_RCD_THIS_SPEED});
    auto* pModes = new wxBoxSizer(wxVERTICAL);
    pModes->Add(modes[0]);
    auto* pSources = new wxBoxSizer(wxHORIZONTAL);
    pSources->Add(check(&dlg, IDC_RCD_OUTPUT), 0, wxRIGHT, 12);
    pSources->Add(check(&dlg, IDC_RCD_INPUT));
    pModes->Add(pSources, 0, wxLEFT | wxBOTTOM, 16);
    pModes->Add(modes[1]);
    auto* pSpeeds = new wxBoxSizer(wxHORIZONTAL);
    pSpeeds->Add(speeds[0], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    pSpeeds->Add(speeds[1], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    pSpeed = new wxChoice(&dlg, wxID_ANY);
    for (const char* pszSpeed : kSpeedTexts) pSpeed->Append(pszSpeed);
    platform::SetAccessibleName(pSpeed, "Speed");
    binder.AddPlain(pSpeed, IDC_RCD_SPEED);
    // A list selection is forwarded and redrawn here directly; unlike the binder's callback, this
    // path does not fit the dialog again.
    pSpeed->Bind(wxEVT_CHOICE, [&](wxCommandEvent& event) {
        ctl.OnSpeedSelected(event.GetSelection());
        binder.Render();
        if (pOk) pOk->Enable(ctl.IsOkEnabled());
    });
    pSpeeds->Add(pSpeed, 0, wxALIGN_CENTER_VERTICAL);
    pModes->Add(pSpeeds, 0, wxLEFT | wxBOTTOM, 16);
    pModes->Add(modes[2]);
    pTop->Add(pModes, 0, wxALL, 8);

    // The quality the recording is converted to.
    pTop->Add(check(&dlg, IDC_RCD_CONVERT), 0, wxLEFT | wxRIGHT, 8);
    // The group's controls are created as children of its static box, as the toolkit's static box
    // sizers expect.
    wxStaticBoxSizer* pQuality = binder.AddGroup(&dlg, IDC_RCD_QUALITY, wxVERTICAL);
    wxWindow* pQualityBox = pQuality->GetStaticBox();
    const auto radioRow = [&](std::initializer_list<UINT> ids) {
        auto* pRow = new wxBoxSizer(wxHORIZONTAL);
        for (wxRadioButton* pRadio : radios(pQualityBox, ids)) pRow->Add(pRadio, 0, wxRIGHT, 12);
        pQuality->Add(pRow, 0, wxALL, 4);
    };
    radioRow({IDC_RCD_RATE_8000, IDC_RCD_RATE_11025, IDC_RCD_RATE_22050, IDC_RCD_RATE_44100});
    radioRow({IDC_RCD_BITS_8, IDC_RCD_BITS_16});
    radioRow({IDC_RCD_MONO, IDC_RCD_STEREO});
    radioRow({IDC_RCD_PHONE, IDC_RCD_RADIO, IDC_RCD_CD});
    pTop->Add(pQuality, 0, wxEXPAND | wxALL, 8);

    // The sound card's lines.
    wxStaticBoxSizer* pLines = binder.AddGroup(&dlg, IDC_RCD_LINES, wxVERTICAL);
    wxWindow* pLinesBox = pLines->GetStaticBox();
    for (wxRadioButton* pRadio : radios(pLinesBox, {IDC_RCD_CURRENT_MIXER, IDC_RCD_THESE_LINES})) {
        pLines->Add(pRadio, 0, wxALL, 4);
    }
    // Two columns with gaps of 4 and 12 pixels. Line i gets id IDC_RCD_LINE_A + i, so the line ids
    // must run in order; e.g. the third line is IDC_RCD_LINE_A + 2.
    auto* pGrid = new wxGridSizer(2, 4, 12);
    for (int i = 0; i < kMixerLineCount; ++i) pGrid->Add(check(pLinesBox, IDC_RCD_LINE_A + static_cast<UINT>(i)));
    pLines->Add(pGrid, 0, wxLEFT | wxBOTTOM, 16);
    pTop->Add(pLines, 0, wxEXPAND | wxALL, 8);

    pTop->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    pOk = dlg.FindWindow(wxID_OK);
    binder.Render();
    // Set here as well, since the callback that keeps the list in step runs only after an event.
    pSpeed->SetSelection(ctl.SpeedIndex());
    if (pOk) pOk->Enable(ctl.IsOkEnabled());
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    return dlg.ShowModal() == wxID_OK && ctl.IsOkEnabled() ? IDOK : IDCANCEL;
}
