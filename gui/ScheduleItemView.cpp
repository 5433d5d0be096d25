/*
 * Shows a CScheduleItemDlg, the editor of one scheduled job, as a modal dialog. It holds the
 * action and kind, the date, weekday, start and stop times with spin buttons, the recording
 * parameters, the file, normalizing and a status box. Edits, clicks and checks go to the
 * controller through the binder. One render function redraws what the binder handles and then the
 * spins, weekday list and status box, which this view keeps itself. The parameters button runs the
 * recording source dialog, the browse button runs a file chooser from the installed host services,
 * and OK closes the dialog only when the controller's OnOk accepts.
 */
#include "app/HostServices.h"
#include "gui/ControlBinder.h"
#include "gui/DialogViews.h"
#include "gui/ScheduleView.h"
#include "platform/wx/Toolkit.h"
#include "ui/ScheduleItemDlg.h"
#include "ui/ScheduleRows.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The chooser's filter from the editor's: no closing bars, and each
// pattern in both cases, as the toolkit's patterns heed case.
std::string ChooserFilter(const std::string& filter) {
    std::string result;
    std::size_t nStart = 0;
    // Parts alternate description and pattern, so the odd parts are patterns, and the first empty
    // part ends the loop, which drops the closing bars. E.g. "Waves (*.WAV)|*.WAV||" gives "Waves
    // (*.WAV)|*.WAV;*.wav".
    for (int nPart = 0; nStart < filter.size(); ++nPart) {
        std::size_t nEnd = filter.find('|', nStart);
        if (nEnd == std::string::npos) nEnd = filter.size();
        std::string part = filter.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (part.empty()) break;
        if (nPart % 2 == 1) {
            std::string lower = part;
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // A pattern already in lower case is left as it is, so nothing is doubled.
            if (lower != part) part += ";" + lower;
        }
        result += (result.empty() ? "" : "|") + part;
    }
    return result;
}

// The number an edit shows, for its spin button to step from.
int ShownNumber(const std::string& text) {
    long nValue = 0;
    wxString::FromUTF8(text).Trim(false).ToLong(&nValue);
    // Leading blanks are skipped, and the result lies in -1..100000, so it fits an int before the
    // spin's own range is applied.
    return static_cast<int>(std::clamp<long>(nValue, -1, 100000));
}

}  // namespace

int RunScheduleItemView(wxWindow* pParent, CDialogController& controller) {
    auto& ctl = static_cast<CScheduleItemDlg&>(controller);
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption());
    std::map<UINT, wxSpinButton*> spins;
    wxChoice* pWeekday = nullptr;
    wxTextCtrl* pStatus = nullptr;
    // Declared before the binder so that its callback can call it, and assigned after, because it
    // uses the binder. It must not run before pWeekday and pStatus are made, and its first call
    // comes after the whole layout.
    std::function<void()> render;
    CControlBinder binder(ctl, [&render] { render(); });
    // What the binder does not know: the spins follow their edits, the
    // weekday list its choice, the status box its lines.
    render = [&] {
        binder.Render();
        for (const auto& [nId, pSpin] : spins) {
            pSpin->Enable(ctl.IsEnabled(nId) != 0);
            // The spin follows the edit's number held within the spin's range, so a step starts
            // from what was typed; e.g. an edit showing 75 in a 0..59 spin sets the spin to 59.
            pSpin->SetValue(std::clamp(ShownNumber(ctl.Text(nId)), pSpin->GetMin(), pSpin->GetMax()));
        }
        if (pWeekday->GetSelection() != ctl.Weekday()) pWeekday->SetSelection(ctl.Weekday());
        wxString status = WxText(ctl.Text(IDC_ITEM_STATUS));
        // Line breaks become LF for the box, and ChangeValue, which raises no text event, runs
        // only when the text differs.
        status.Replace("\r\n", "\n");
        if (pStatus->GetValue() != status) pStatus->ChangeValue(status);
    };
    const auto onClick = [&ctl](UINT nId) { ctl.OnClick(nId); };
    const auto edit = [&](UINT nId, const char* pszName) {
        wxTextCtrl* pEdit = binder.AddEdit(&dlg, nId, pszName, [&ctl, nId](const std::string& text) { ctl.OnEditChange(nId, text); });
        // A limit of 0 or less leaves the edit unlimited.
        if (ctl.MaxChars(nId) > 0) pEdit->SetMaxLength(static_cast<unsigned long>(ctl.MaxChars(nId)));
        return pEdit;
    };
    // A numeric edit with its spin button, which steps within the
    // controller's range.
    const auto number = [&](UINT nId, const char* pszName) {
        wxTextCtrl* pEdit = edit(nId, pszName);
        // Fields of more than two characters get the wider box.
        pEdit->SetMinSize(wxSize(ctl.MaxChars(nId) > 2 ? 56 : 36, -1));
        auto* pSpin = new wxSpinButton(&dlg, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        const auto [nLow, nHigh] = ctl.SpinRange(nId);
        pSpin->SetRange(nLow, nHigh);
        platform::SetAccessibleName(pSpin, std::string(pszName) + " up-down");
        spins[nId] = pSpin;
        pSpin->Bind(wxEVT_SPIN, [&, nId](wxSpinEvent& event) {
            // A two-character field is written with a leading zero, e.g. position 5 becomes "05".
            // The new text goes to the controller as if typed, and then everything is redrawn.
            const char* pszFormat = ctl.MaxChars(nId) == 2 ? "%02d" : "%d";
            ctl.OnEditChange(nId, wxString::Format(pszFormat, event.GetPosition()).utf8_string());
            render();
        });
        auto* pSizer = new wxBoxSizer(wxHORIZONTAL);
        pSizer->Add(pEdit, 0, wxALIGN_CENTER_VERTICAL);
        pSizer->Add(pSpin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        return pSizer;
    };
    const auto numbers = [&](std::initializer_list<std::pair<UINT, const char*>> fields) {
        auto* pRow = new wxBoxSizer(wxHORIZONTAL);
        for (const auto& [nId, pszName] : fields) pRow->Add(number(nId, pszName));
        return pRow;
    };
    const auto label = [&](const char* pszText) { return new wxStaticText(&dlg, wxID_ANY, pszText); };

    const std::vector<wxRadioButton*> action = binder.AddRadioGroup(&dlg, {IDC_ITEM_PLAY, IDC_ITEM_RECORD}, onClick);
    const std::vector<wxRadioButton*> kind =
        binder.AddRadioGroup(&dlg, {IDC_ITEM_ONCE, IDC_ITEM_DAILY, IDC_ITEM_WEEKLY}, onClick);
    const std::vector<wxRadioButton*> naming =
        binder.AddRadioGroup(&dlg, {IDC_ITEM_AUTO_NAME, IDC_ITEM_THIS_NAME}, onClick);

    // Two columns: each row pairs a label, radio button or check box with its fields.
    auto* pGrid = new wxFlexGridSizer(2, wxSize(8, 6));
    const int kCenter = wxALIGN_CENTER_VERTICAL;
    pGrid->Add(label("Job:"), 0, kCenter);
    auto* pAction = new wxBoxSizer(wxHORIZONTAL);
    pAction->Add(action[0], 0, wxRIGHT, 12);
    pAction->Add(action[1]);
    pGrid->Add(pAction);
    pGrid->Add(kind[0], 0, kCenter);
    pGrid->Add(numbers({{IDC_ITEM_YEAR, "Year"}, {IDC_ITEM_MONTH, "Month"}, {IDC_ITEM_DAY, "Day"}}));
    pGrid->Add(kind[1], 0, kCenter);
    // The daily row has nothing on its right; the spacer fills that cell so the following pairs
    // stay in their columns.
    pGrid->AddSpacer(0);
    pGrid->Add(kind[2], 0, kCenter);
    pWeekday = new wxChoice(&dlg, wxID_ANY);
    for (int i = 0; i < 7; ++i) pWeekday->Append(WxText(WeekdayName(i)));
    platform::SetAccessibleName(pWeekday, "Weekday");
    binder.AddPlain(pWeekday, IDC_ITEM_WEEKDAY);
    pWeekday->Bind(wxEVT_CHOICE, [&](wxCommandEvent& event) {
        ctl.OnWeekdaySelected(event.GetSelection());
        render();
    });
    pGrid->Add(pWeekday);
    pGrid->Add(label("Start at"), 0, kCenter);
    wxBoxSizer* pStart =
        numbers({{IDC_ITEM_START_HOUR, "Hour"}, {IDC_ITEM_START_MINUTE, "Minute"}, {IDC_ITEM_START_SECOND, "Second"}});
    pStart->Add(binder.AddButton(&dlg, IDC_ITEM_NOW, [&] { ctl.OnClick(IDC_ITEM_NOW); }), 0, wxLEFT, 8);
    pGrid->Add(pStart);
    pGrid->Add(binder.AddCheck(&dlg, IDC_ITEM_STOP_AT, [&](bool bOn) { ctl.OnCheck(IDC_ITEM_STOP_AT, bOn); }), 0,
               kCenter);
    pGrid->Add(numbers(
        {{IDC_ITEM_STOP_HOUR, "Stop hour"}, {IDC_ITEM_STOP_MINUTE, "Stop minute"}, {IDC_ITEM_STOP_SECOND, "Stop second"}}));

    auto* pTop = new wxBoxSizer(wxVERTICAL);
    pTop->Add(pGrid, 0, wxALL, 8);
    // The recording parameters, edited in their own dialog.
    pTop->Add(label("Recording source and parameters:"), 0, wxLEFT | wxRIGHT, 8);
    auto* pParams = new wxBoxSizer(wxHORIZONTAL);
    wxTextCtrl* pShort = edit(IDC_ITEM_PARAMS, "Recording source and parameters");
    // The parameters' short text is only shown; it changes through the edit button.
    pShort->SetEditable(false);
    pParams->Add(pShort, 1, kCenter | wxRIGHT, 4);
    pParams->Add(binder.AddButton(&dlg, IDC_ITEM_EDIT_PARAMS, [&] {
        CRcdSrcParmDlg params = ctl.MakeParamsDialog();
        RcdSrcParams result;
        // The result reaches the controller only when the parameters dialog ended with OK and its
        // OnOk filled the result.
        if (RunDialogView(&dlg, params) == IDOK && params.OnOk(&result)) ctl.OnParamsEdited(result);
    }));
    pTop->Add(pParams, 0, wxEXPAND | wxALL, 8);
    // The file.
    pTop->Add(naming[0], 0, wxLEFT | wxRIGHT, 8);
    pTop->Add(naming[1], 0, wxLEFT | wxRIGHT | wxTOP, 8);
    auto* pFile = new wxBoxSizer(wxHORIZONTAL);
    pFile->Add(label("File:"), 0, kCenter | wxRIGHT, 4);
    pFile->Add(edit(IDC_ITEM_FILE, "File"), 1, kCenter | wxRIGHT, 4);
    pFile->Add(binder.AddButton(&dlg, IDC_ITEM_BROWSE, [&] {
        const CScheduleItemDlg::BrowseRequest browse = ctl.Browse();
        IHostServices* pHost = InstalledHostServices();
        // Without installed host services the button does nothing.
        if (pHost == nullptr) return;
        const wxFileName start(WxText(browse.strStart));
        const FileChooserRequest request{browse.bOpen ? "Open" : "Save As", start.GetPath().utf8_string(),
                                         start.GetFullName().utf8_string(), ChooserFilter(browse.pszFilter)};
        SaveChoice choice;
        // The open chooser fills only the path; either way the controller gets just the chosen
        // path.
        if (browse.bOpen ? pHost->ChooseOpenFile(request, &choice.path) : pHost->ChooseSaveFile(request, &choice)) {
            ctl.OnBrowsed(choice.path);
        }
    }));
    pTop->Add(pFile, 0, wxEXPAND | wxALL, 8);
    auto* pNormalize = new wxBoxSizer(wxHORIZONTAL);
    pNormalize->Add(binder.AddCheck(&dlg, IDC_ITEM_NORMALIZE, [&](bool bOn) { ctl.OnCheck(IDC_ITEM_NORMALIZE, bOn); }),
                    0, kCenter | wxRIGHT, 4);
    pNormalize->Add(edit(IDC_ITEM_PERCENT, "Percent"), 0, kCenter | wxRIGHT, 4);
    pNormalize->Add(label("%"), 0, kCenter);
    pTop->Add(pNormalize, 0, wxALL, 8);
    pTop->Add(label("Status:"), 0, wxLEFT | wxRIGHT, 8);
    pStatus = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 80), wxTE_MULTILINE | wxTE_READONLY);
    platform::SetAccessibleName(pStatus, "Status");
    pTop->Add(pStatus, 1, wxEXPAND | wxALL, 8);
    pTop->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);

    // Every button event that reaches the dialog passes here. OK ends the dialog only when the
    // controller accepts; other ids are skipped so their usual handling runs, which closes the
    // dialog for Cancel.
    dlg.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        if (event.GetId() == wxID_OK) {
            if (ctl.OnOk()) dlg.EndModal(wxID_OK);
        } else {
            event.Skip();
        }
    });
    render();
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    return dlg.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}
