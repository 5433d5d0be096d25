/*
 * Shows the log controller in a resizable modal dialog: a list of entries, the selected entry's
 * full text, and auto-delete settings. The controller is opened first, and each handler forwards a
 * user action to it and then re-renders, or only refreshes the text for a change of selection. A
 * timer asks the controller every kRefreshMs whether the log changed and re-renders if it did. The
 * result is always IDCANCEL.
 */
#include "gui/LogView.h"

#include "gui/RowsView.h"
#include "platform/loop/MessageBox.h"
#include "platform/wx/Toolkit.h"
#include "shell/TextFormat.h"
#include "ui/LogController.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

namespace {

// How often the open window looks for new entries: cheap (no entry is
// read unless the log changed).
constexpr int kRefreshMs = 500;

}  // namespace

int RunLogView(wxWindow* pParent, CDialogController& controller) {
    auto& ctl = static_cast<CLogController&>(controller);
    // Opened before the rows model first asks for a cell.
    ctl.Open();
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption(), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* pModel = new CRowsModel(
        [&ctl](unsigned int nRow, unsigned int) {
            // A row past the end of Lines gives an empty cell, so a list asked for more rows than
            // the log holds shows blanks.
            return nRow < ctl.Lines().size() ? ctl.Lines()[nRow].strLine : std::string();
        },
        nullptr);
    wxDataViewCtrl* pList = MakeRowsView(&dlg, "Log entries", {RowsColumn{"Entry", 600}}, pModel);
    pList->SetMinSize(wxSize(620, 280));
    auto* pText = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 90), wxTE_MULTILINE | wxTE_READONLY);
    platform::SetAccessibleName(pText, "Entry text");
    auto* pAuto = new wxCheckBox(&dlg, wxID_ANY, "Auto delete after");
    auto* pDays = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxSize(60, -1));
    platform::SetAccessibleName(pDays, "Days");
    auto* pClear = new wxButton(&dlg, wxID_ANY, "Clear all");
    auto* pClose = new wxButton(&dlg, wxID_CANCEL, "Close");

    auto* pTop = new wxBoxSizer(wxVERTICAL);
    pTop->Add(pList, 1, wxEXPAND | wxALL, 8);
    pTop->Add(pText, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    pRow->Add(pAuto, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    pRow->Add(pDays, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    pRow->Add(new wxStaticText(&dlg, wxID_ANY, "day(s)"), 0, wxALIGN_CENTER_VERTICAL);
    pRow->AddStretchSpacer();
    pRow->Add(pClear, 0, wxRIGHT, 8);
    pRow->Add(pClose);
    pTop->Add(pRow, 0, wxEXPAND | wxALL, 8);

    const auto showText = [&] {
        const wxString text = wxString::FromUTF8(ctl.SelectedText());
        // ChangeValue is used, and only when the text differs, so the caret and scroll position
        // stay put on redraws that change nothing.
        if (pText->GetValue() != text) pText->ChangeValue(text);
    };
    const auto render = [&] {
        ShowRows(pList, pModel, static_cast<unsigned int>(ctl.Lines().size()), ctl.Selected());
        showText();
        pAuto->SetValue(ctl.AutoDelete());
        // Rewritten only when its number differs, so that typing goes on.
        if (LeadingNumber(pDays->GetValue().utf8_string()) != ctl.DeleteAfterDays() || pDays->IsEmpty()) {
            pDays->ChangeValue(wxString::Format("%lu", static_cast<unsigned long>(ctl.DeleteAfterDays())));
        }
        pDays->Enable(ctl.AutoDelete());
    };
    pList->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [&](wxDataViewEvent&) {
        const int nRow = SelectedRow(pList, pModel);
        // A negative row means nothing is selected, which is ignored rather than sent to the
        // controller.
        if (nRow < 0) return;
        ctl.Select(nRow);
        showText();
    });
    pAuto->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& event) {
        ctl.SetAutoDelete(event.IsChecked());
        render();
    });
    pDays->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
        // The raw text goes to the controller, which decides the number; render then shows that
        // number back.
        ctl.SetDeleteAfterDays(pDays->GetValue().utf8_string());
        render();
    });
    pClear->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        // The log is cleared only on Yes; No, Cancel and the default third button all leave it
        // alone.
        if (MessageBox(kClearLogQuestion, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3) != IDYES) return;
        ctl.ClearAll();
        render();
    });
    pClose->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.EndModal(wxID_CANCEL); });
    // The timer lives on this frame and is stopped once ShowModal returns, so it never fires into
    // a dialog that is gone.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (ctl.RefreshIfChanged()) render();
    });

    render();
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    pList->SetFocus();
    // Started after the first render so the first poll compares against what is already shown.
    timer.Start(kRefreshMs);
    dlg.ShowModal();
    timer.Stop();
    return IDCANCEL;
}
