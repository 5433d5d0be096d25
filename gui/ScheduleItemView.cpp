#include "app/HostServices.h"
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
    for (int nPart = 0; nStart < filter.size(); ++nPart) {
        std::size_t nEnd = filter.find('|', nStart);
        if (nEnd == std::string::npos) nEnd = filter.size();
        std::string part = filter.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (part.empty()) break;
        if (nPart % 2 == 1) {
            std::string lower = part;
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (lower != part) part += ";" + lower;
        }
        result += (result.empty() ? "" : "|") + part;
    }
    return result;
}

// The editor's widgets by control id, copied from the controller by Render.
class CItemWidgets {
public:
    explicit CItemWidgets(CScheduleItemDlg& ctl) : m_ctl(ctl) {}

    void Add(UINT nId, wxWindow* pWindow) { m_windows[nId] = pWindow; }
    wxWindow* At(UINT nId) const { return m_windows.at(nId); }

    void Render() {
        for (const auto& [nId, pWindow] : m_windows) {
            pWindow->Enable(m_ctl.IsEnabled(nId) != 0);
            pWindow->Show(m_ctl.IsShown(nId) != 0);
            if (auto* pRadio = dynamic_cast<wxRadioButton*>(pWindow)) {
                // A radio is cleared by ticking another of its group.
                if (m_ctl.IsChecked(nId) && !pRadio->GetValue()) pRadio->SetValue(true);
            } else if (auto* pCheck = dynamic_cast<wxCheckBox*>(pWindow)) {
                pCheck->SetValue(m_ctl.IsChecked(nId) != 0);
            } else if (auto* pEdit = dynamic_cast<wxTextCtrl*>(pWindow)) {
                wxString text = wxString::FromUTF8(m_ctl.Text(nId));
                text.Replace("\r\n", "\n");
                if (pEdit->GetValue() != text) pEdit->ChangeValue(text);
            } else if (auto* pChoice = dynamic_cast<wxChoice*>(pWindow)) {
                if (pChoice->GetSelection() != m_ctl.Weekday()) pChoice->SetSelection(m_ctl.Weekday());
            }
        }
        // Each spin steps from its edit's number.
        for (const auto& [nId, pSpin] : m_spins) {
            pSpin->Enable(m_ctl.IsEnabled(nId) != 0);
            long nValue = 0;
            wxString::FromUTF8(m_ctl.Text(nId)).Trim(false).ToLong(&nValue);
            pSpin->SetValue(static_cast<int>(std::clamp<long>(nValue, pSpin->GetMin(), pSpin->GetMax())));
        }
    }

    // A numeric edit with its spin button; the spin steps from the edit's
    // number within the controller's range.
    wxSizer* NumberEdit(wxWindow* pParent, UINT nId, const char* pszName) {
        auto* pEdit = new wxTextCtrl(pParent, wxID_ANY, "", wxDefaultPosition,
                                     wxSize(m_ctl.MaxChars(nId) > 2 ? 56 : 36, -1));
        pEdit->SetMaxLength(static_cast<unsigned long>(m_ctl.MaxChars(nId)));
        platform::SetAccessibleName(pEdit, pszName);
        auto* pSpin = new wxSpinButton(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
        const auto [nLow, nHigh] = m_ctl.SpinRange(nId);
        pSpin->SetRange(nLow, nHigh);
        platform::SetAccessibleName(pSpin, std::string(pszName) + " up-down");
        Add(nId, pEdit);
        m_spins[nId] = pSpin;
        pEdit->Bind(wxEVT_TEXT, [this, nId, pEdit](wxCommandEvent&) {
            m_ctl.OnEditChange(nId, pEdit->GetValue().utf8_string());
            Render();
        });
        pSpin->Bind(wxEVT_SPIN, [this, nId](wxSpinEvent& event) {
            const char* pszFormat = m_ctl.MaxChars(nId) == 2 ? "%02d" : "%d";
            m_ctl.OnEditChange(nId, wxString::Format(pszFormat, event.GetPosition()).utf8_string());
            Render();
        });
        auto* pSizer = new wxBoxSizer(wxHORIZONTAL);
        pSizer->Add(pEdit, 0, wxALIGN_CENTER_VERTICAL);
        pSizer->Add(pSpin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        return pSizer;
    }

private:
    CScheduleItemDlg& m_ctl;
    std::map<UINT, wxWindow*> m_windows;
    std::map<UINT, wxSpinButton*> m_spins;
};

}  // namespace

int RunScheduleItemView(wxWindow* pParent, CDialogController& controller) {
    auto& ctl = static_cast<CScheduleItemDlg&>(controller);
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption());
    CItemWidgets widgets(ctl);
    const auto label = [&](const char* pszText) { return new wxStaticText(&dlg, wxID_ANY, pszText); };
    const auto radio = [&](UINT nId, bool bFirst) {
        auto* pRadio = new wxRadioButton(&dlg, wxID_ANY, wxString::FromUTF8(ctl.Text(nId)), wxDefaultPosition,
                                         wxDefaultSize, bFirst ? wxRB_GROUP : 0);
        widgets.Add(nId, pRadio);
        pRadio->Bind(wxEVT_RADIOBUTTON, [&ctl, &widgets, nId](wxCommandEvent&) {
            ctl.OnClick(nId);
            widgets.Render();
        });
        return pRadio;
    };
    const auto check = [&](UINT nId) {
        auto* pCheck = new wxCheckBox(&dlg, wxID_ANY, wxString::FromUTF8(ctl.Text(nId)));
        widgets.Add(nId, pCheck);
        pCheck->Bind(wxEVT_CHECKBOX, [&ctl, &widgets, nId](wxCommandEvent& event) {
            ctl.OnCheck(nId, event.IsChecked());
            widgets.Render();
        });
        return pCheck;
    };
    const auto edit = [&](UINT nId, const char* pszName, long nStyle) {
        auto* pEdit = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, nStyle);
        if (ctl.MaxChars(nId) > 0) pEdit->SetMaxLength(static_cast<unsigned long>(ctl.MaxChars(nId)));
        platform::SetAccessibleName(pEdit, pszName);
        widgets.Add(nId, pEdit);
        if ((nStyle & wxTE_READONLY) == 0) {
            pEdit->Bind(wxEVT_TEXT, [&ctl, &widgets, nId, pEdit](wxCommandEvent&) {
                ctl.OnEditChange(nId, pEdit->GetValue().utf8_string());
                widgets.Render();
            });
        }
        return pEdit;
    };
    const auto button = [&](UINT nId, std::function<void()> onClick) {
        auto* pButton = new wxButton(&dlg, wxID_ANY, wxString::FromUTF8(ctl.Text(nId)));
        widgets.Add(nId, pButton);
        pButton->Bind(wxEVT_BUTTON, [&widgets, onClick](wxCommandEvent&) {
            onClick();
            widgets.Render();
        });
        return pButton;
    };

    auto* pGrid = new wxFlexGridSizer(2, wxSize(8, 6));
    const int kCenter = wxALIGN_CENTER_VERTICAL;
    // Job: play or record.
    pGrid->Add(label("Job:"), 0, kCenter);
    auto* pAction = new wxBoxSizer(wxHORIZONTAL);
    pAction->Add(radio(IDC_ITEM_PLAY, true), 0, wxRIGHT, 12);
    pAction->Add(radio(IDC_ITEM_RECORD, false));
    pGrid->Add(pAction);
    // When: once at a date, daily, or weekly on a weekday.
    pGrid->Add(radio(IDC_ITEM_ONCE, true), 0, kCenter);
    auto* pDate = new wxBoxSizer(wxHORIZONTAL);
    pDate->Add(widgets.NumberEdit(&dlg, IDC_ITEM_YEAR, "Year"));
    pDate->Add(widgets.NumberEdit(&dlg, IDC_ITEM_MONTH, "Month"));
    pDate->Add(widgets.NumberEdit(&dlg, IDC_ITEM_DAY, "Day"));
    pGrid->Add(pDate);
    pGrid->Add(radio(IDC_ITEM_DAILY, false), 0, kCenter);
    pGrid->AddSpacer(0);
    pGrid->Add(radio(IDC_ITEM_WEEKLY, false), 0, kCenter);
    auto* pWeekday = new wxChoice(&dlg, wxID_ANY);
    for (int i = 0; i < 7; ++i) pWeekday->Append(wxString::FromUTF8(WeekdayName(i)));
    platform::SetAccessibleName(pWeekday, "Weekday");
    widgets.Add(IDC_ITEM_WEEKDAY, pWeekday);
    pWeekday->Bind(wxEVT_CHOICE, [&](wxCommandEvent& event) {
        ctl.OnWeekdaySelected(event.GetSelection());
        widgets.Render();
    });
    pGrid->Add(pWeekday);
    // The times.
    pGrid->Add(label("Start at"), 0, kCenter);
    auto* pStart = new wxBoxSizer(wxHORIZONTAL);
    pStart->Add(widgets.NumberEdit(&dlg, IDC_ITEM_START_HOUR, "Hour"));
    pStart->Add(widgets.NumberEdit(&dlg, IDC_ITEM_START_MINUTE, "Minute"));
    pStart->Add(widgets.NumberEdit(&dlg, IDC_ITEM_START_SECOND, "Second"));
    pStart->Add(button(IDC_ITEM_NOW, [&] { ctl.OnClick(IDC_ITEM_NOW); }), 0, wxLEFT, 8);
    pGrid->Add(pStart);
    pGrid->Add(check(IDC_ITEM_STOP_AT), 0, kCenter);
    auto* pStop = new wxBoxSizer(wxHORIZONTAL);
    pStop->Add(widgets.NumberEdit(&dlg, IDC_ITEM_STOP_HOUR, "Stop hour"));
    pStop->Add(widgets.NumberEdit(&dlg, IDC_ITEM_STOP_MINUTE, "Stop minute"));
    pStop->Add(widgets.NumberEdit(&dlg, IDC_ITEM_STOP_SECOND, "Stop second"));
    pGrid->Add(pStop);

    auto* pTop = new wxBoxSizer(wxVERTICAL);
    pTop->Add(pGrid, 0, wxALL, 8);
    // The recording parameters, edited in their own dialog.
    pTop->Add(label("Recording source and parameters:"), 0, wxLEFT | wxRIGHT, 8);
    auto* pParams = new wxBoxSizer(wxHORIZONTAL);
    pParams->Add(edit(IDC_ITEM_PARAMS, "Recording source and parameters", wxTE_READONLY), 1, kCenter | wxRIGHT, 4);
    pParams->Add(button(IDC_ITEM_EDIT_PARAMS, [&] {
        CRcdSrcParmDlg params = ctl.MakeParamsDialog();
        RcdSrcParams result;
        if (RunDialogView(&dlg, params) == IDOK && params.OnOk(&result)) ctl.OnParamsEdited(result);
    }));
    pTop->Add(pParams, 0, wxEXPAND | wxALL, 8);
    // The file.
    pTop->Add(radio(IDC_ITEM_AUTO_NAME, true), 0, wxLEFT | wxRIGHT, 8);
    pTop->Add(radio(IDC_ITEM_THIS_NAME, false), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    auto* pFile = new wxBoxSizer(wxHORIZONTAL);
    pFile->Add(label("File:"), 0, kCenter | wxRIGHT, 4);
    pFile->Add(edit(IDC_ITEM_FILE, "File", 0), 1, kCenter | wxRIGHT, 4);
    pFile->Add(button(IDC_ITEM_BROWSE, [&] {
        const CScheduleItemDlg::BrowseRequest browse = ctl.Browse();
        IHostServices* pHost = InstalledHostServices();
        if (pHost == nullptr) return;
        const wxFileName start(wxString::FromUTF8(browse.strStart));
        const FileChooserRequest request{browse.bOpen ? "Open" : "Save As", start.GetPath().utf8_string(),
                                         start.GetFullName().utf8_string(), ChooserFilter(browse.pszFilter)};
        SaveChoice choice;
        if (browse.bOpen ? pHost->ChooseOpenFile(request, &choice.path) : pHost->ChooseSaveFile(request, &choice)) {
            ctl.OnBrowsed(choice.path);
        }
    }));
    pTop->Add(pFile, 0, wxEXPAND | wxALL, 8);
    auto* pNormalize = new wxBoxSizer(wxHORIZONTAL);
    pNormalize->Add(check(IDC_ITEM_NORMALIZE), 0, kCenter | wxRIGHT, 4);
    pNormalize->Add(edit(IDC_ITEM_PERCENT, "Percent", 0), 0, kCenter | wxRIGHT, 4);
    pNormalize->Add(label("%"), 0, kCenter);
    pTop->Add(pNormalize, 0, wxALL, 8);
    pTop->Add(label("Status:"), 0, wxLEFT | wxRIGHT, 8);
    wxTextCtrl* pStatus = edit(IDC_ITEM_STATUS, "Status", wxTE_MULTILINE | wxTE_READONLY);
    pStatus->SetMinSize(wxSize(-1, 80));
    pTop->Add(pStatus, 1, wxEXPAND | wxALL, 8);
    pTop->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);

    dlg.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        if (event.GetId() == wxID_OK) {
            if (ctl.OnOk()) dlg.EndModal(wxID_OK);
        } else {
            event.Skip();
        }
    });
    widgets.Render();
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    return dlg.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
}
