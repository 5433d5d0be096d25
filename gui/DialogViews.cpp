/*
 * Maps each dialog controller type to a function that shows that controller as a modal wx dialog
 * and returns IDOK or IDCANCEL. Two of these functions are defined here. They build the widgets
 * from the controller's fields, bind handlers that call straight into the controller, and run
 * ShowModal. The other renderers come from their own files. RunDialogView looks the renderer up by
 * the controller's typeid in a static table and falls back to IDCANCEL.
 */
#include "gui/DialogViews.h"

#include "app/NormalizeDlg.h"
#include "app/SoundDevicesDlg.h"
#include "gui/DialogRenderers.h"
#include "gui/LogView.h"
#include "gui/ScheduleView.h"
#include "platform/base/WinTypes.h"
#include "platform/wx/Toolkit.h"
#include "ui/LogController.h"
#include "ui/ScheduleDlg.h"

#include <functional>
#include <typeindex>
#include <unordered_map>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

namespace {

// Every result other than wxID_OK counts as a cancel, closing the dialog from the title bar
// included.
int Answer(int nWxAnswer) { return nWxAnswer == wxID_OK ? IDOK : IDCANCEL; }

int RunNormalize(wxWindow* pParent, CDialogController& controller) {
    // The cast relies on the table below choosing this function only for a CNormalizeDlg.
    auto& ctl = static_cast<CNormalizeDlg&>(controller);
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption());
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    auto* pCheck = new wxCheckBox(&dlg, wxID_ANY, "Normalize to");
    pCheck->SetValue(ctl.m_bNormalize);
    pCheck->Enable(ctl.IsCheckEnabled());
    // The digits filter and the limit of three characters hold the field to 0 through 999.
    auto* pEdit = new wxTextCtrl(&dlg, wxID_ANY, ctl.EditText(), wxDefaultPosition, wxSize(60, -1), 0,
                                 wxTextValidator(wxFILTER_DIGITS));
    pEdit->SetMaxLength(3);
    platform::SetAccessibleName(pEdit, "Percent");
    pRow->Add(pCheck, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    pRow->Add(pEdit, 0, wxRIGHT, 4);
    pRow->Add(new wxStaticText(&dlg, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL);
    pTop->Add(pRow, 0, wxALL, 8);
    auto* pNote = new wxStaticText(&dlg, wxID_ANY, "Press OK to re-normalize with the appended part",
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    pNote->Show(ctl.IsNoteShown());
    pTop->Add(pNote, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    wxSizer* pButtons = dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL);
    pTop->Add(pButtons, 0, wxEXPAND | wxALL, 8);
    // The OK button is looked up by its standard id after the button sizer exists; it can be
    // missing, so render checks it.
    wxWindow* pOk = dlg.FindWindow(wxID_OK);
    // Only the edit's enabled state and OK's enabled state follow the controller after
    // construction; the tick box, the text and the note keep the values they had when the dialog
    // was built.
    const auto render = [&] {
        pEdit->Enable(ctl.IsEditEnabled());
        if (pOk) pOk->Enable(ctl.IsOkEnabled());
    };
    render();
    // The handlers capture stack locals by reference, which is sound because they can run only
    // while ShowModal is on this frame.
    pCheck->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& event) {
        ctl.OnCheck(event.IsChecked());
        render();
    });
    pEdit->Bind(wxEVT_TEXT, [&](wxCommandEvent& event) {
        ctl.OnEditChange(event.GetString().utf8_string());
        render();
    });
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    return Answer(dlg.ShowModal());
}

int RunSoundDevices(wxWindow* pParent, CDialogController& controller) {
    auto& ctl = static_cast<CSoundDevicesDlg&>(controller);
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption());
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    // Adds a caption and a choice filled with the given items, and gives the choice the caption as
    // its accessible name.
    const auto list = [&](const char* pszLabel, const std::vector<std::string>& items, const std::string& chosen) {
        pTop->Add(new wxStaticText(&dlg, wxID_ANY, pszLabel), 0, wxLEFT | wxTOP, 8);
        auto* pChoice = new wxChoice(&dlg, wxID_ANY);
        for (const std::string& item : items) pChoice->Append(wxString::FromUTF8(item));
        // If the chosen text is not among the items, no entry is selected.
        pChoice->SetStringSelection(wxString::FromUTF8(chosen));
        platform::SetAccessibleName(pChoice, pszLabel);
        pTop->Add(pChoice, 0, wxEXPAND | wxALL, 8);
        return pChoice;
    };
    wxChoice* pPlayback = list("Playback", ctl.m_playbackDevices, ctl.m_strPlayback);
    wxChoice* pRecord = list("Recording", ctl.m_recordDevices, ctl.m_strRecord);
    auto* pOnly = new wxCheckBox(&dlg, wxID_ANY, "Use only preferred devices");
    pOnly->SetValue(ctl.m_bPreferredOnly);
    pTop->Add(pOnly, 0, wxALL, 8);
    pTop->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    // The controller gets the index of the chosen entry, so it must match the position in the list
    // that filled the choice.
    pPlayback->Bind(wxEVT_CHOICE, [&](wxCommandEvent& event) { ctl.SelectPlayback(event.GetSelection()); });
    pRecord->Bind(wxEVT_CHOICE, [&](wxCommandEvent& event) { ctl.SelectRecord(event.GetSelection()); });
    // The tick is written straight into the controller's field, with nothing re-rendered
    // afterwards.
    pOnly->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& event) { ctl.m_bPreferredOnly = event.IsChecked(); });
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    return Answer(dlg.ShowModal());
}

using Renderer = std::function<int(wxWindow*, CDialogController&)>;

const std::unordered_map<std::type_index, Renderer>& Renderers() {
    // Built once on first use; a controller needs an entry here for its dialog to be shown at all.
    static const std::unordered_map<std::type_index, Renderer> renderers = {
        {typeid(CNormalizeDlg), RunNormalize},
        {typeid(CSoundDevicesDlg), RunSoundDevices},
        {typeid(CConfigDlg), RunConfigView},
        {typeid(CRcdSrcParmDlg), RunRcdSrcParmView},
        {typeid(CPcmFormatChooser), RunPcmFormatView},
        {typeid(CScheduleDlg), RunScheduleView},
        {typeid(CScheduleItemDlg), RunScheduleItemView},
        {typeid(CLogController), RunLogView},
    };
    return renderers;
}

}  // namespace

int RunDialogView(wxWindow* pParent, CDialogController& dlg) {
    // The key is typeid of the controller as passed, so only an exact type listed in the table
    // matches.
    const auto it = Renderers().find(typeid(dlg));
    return it == Renderers().end() ? IDCANCEL : it->second(pParent, dlg);
}
