/*
 * Builds wx widgets for a dialog controller's control ids and keeps them in step with it in both
 * directions. Each Add method creates a widget labelled with the controller's text for its id,
 * binds the widget's event to the caller's handler followed by Changed, and records an Entry.
 * Render later walks those entries and the radio groups, pushing the controller's current state
 * onto each widget. Render touches a widget only where its state differs, and it reports whether
 * any shown state or label changed so the caller can lay out again.
 */
#include "gui/ControlBinder.h"

#include "platform/wx/Toolkit.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

wxCheckBox* CControlBinder::AddCheck(wxWindow* pParent, UINT nId, std::function<void(bool)> onCheck) {
    auto* pCheck = new wxCheckBox(pParent, wxID_ANY, WxText(m_controls.Text(nId)));
    // The handler sees the new tick before Changed runs, so a render triggered by Changed reads
    // the controller's updated state.
    pCheck->Bind(wxEVT_CHECKBOX, [this, onCheck](wxCommandEvent& event) {
        onCheck(event.IsChecked());
        Changed();
    });
    // Recording the entry is what lets Render drive this widget; a widget that is made but never
    // added keeps its initial state.
    Add(nId, pCheck, Kind::kCheck);
    return pCheck;
}

std::vector<wxRadioButton*> CControlBinder::AddRadioGroup(wxWindow* pParent, std::initializer_list<UINT> ids,
                                                          std::function<void(UINT)> onClick) {
    // GTK cannot clear a radio of a group: a hidden first member stands for
    // "none chosen".
    auto* pNone = new wxRadioButton(pParent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    pNone->Hide();
    // The hidden radio is created first with wxRB_GROUP, so the radios that follow join its group
    // until some later control starts a new group.
    m_groups.push_back({pNone, std::vector<UINT>(ids)});
    std::vector<wxRadioButton*> radios;
    for (UINT nId : ids) {
        // Without wxRB_GROUP this radio stays in the group that the hidden radio opened.
        auto* pRadio = new wxRadioButton(pParent, wxID_ANY, WxText(m_controls.Text(nId)));
        pRadio->Bind(wxEVT_RADIOBUTTON, [this, onClick, nId](wxCommandEvent&) {
            onClick(nId);
            Changed();
        });
        Add(nId, pRadio, Kind::kRadio);
        radios.push_back(pRadio);
    }
    return radios;
}

wxTextCtrl* CControlBinder::AddEdit(wxWindow* pParent, UINT nId, const std::string& name,
                                   std::function<void(const std::string&)> onEdit) {
    auto* pEdit = new wxTextCtrl(pParent, wxID_ANY, WxText(m_controls.Text(nId)));
    platform::SetAccessibleName(pEdit, name);
    // Render uses ChangeValue, which raises no wxEVT_TEXT, so writing the controller's text back
    // never calls onEdit again.
    pEdit->Bind(wxEVT_TEXT, [this, onEdit](wxCommandEvent& event) {
        onEdit(event.GetString().utf8_string());
        Changed();
    });
    Add(nId, pEdit, Kind::kEdit);
    return pEdit;
}

wxButton* CControlBinder::AddButton(wxWindow* pParent, UINT nId, std::function<void()> onClick) {
    auto* pButton = new wxButton(pParent, wxID_ANY, WxText(m_controls.Text(nId)));
    pButton->Bind(wxEVT_BUTTON, [this, onClick](wxCommandEvent&) {
        onClick();
        Changed();
    });
    Add(nId, pButton, Kind::kPlain);
    return pButton;
}

wxStaticText* CControlBinder::AddText(wxWindow* pParent, UINT nId, int nWrap) {
    auto* pText = new wxStaticText(pParent, wxID_ANY, WxText(m_controls.Text(nId)));
    // A width of zero or less leaves the text unwrapped, matching the -1 default.
    if (nWrap > 0) pText->Wrap(nWrap);
    Add(nId, pText, Kind::kLabel, nWrap);
    return pText;
}

wxStaticBoxSizer* CControlBinder::AddGroup(wxWindow* pParent, UINT nId, int nOrient) {
    auto* pSizer = new wxStaticBoxSizer(nOrient, pParent, WxText(m_controls.Text(nId)));
    // Only the static box is tracked, so the group's frame and caption follow the control's
    // enabled and shown states while the sizer's children need entries of their own.
    Add(nId, pSizer->GetStaticBox(), Kind::kPlain);
    return pSizer;
}

void CControlBinder::AddPlain(wxWindow* pWindow, UINT nId) { Add(nId, pWindow, Kind::kPlain); }

void CControlBinder::Add(UINT nId, wxWindow* pWindow, Kind kind, int nWrap) {
    Entry entry;
    entry.nId = nId;
    entry.pWindow = pWindow;
    entry.kind = kind;
    // Caching the starting text lets Render skip labels whose controller text has not changed.
    entry.strLabel = m_controls.Text(nId);
    entry.nWrap = nWrap;
    m_entries.push_back(std::move(entry));
}

bool CControlBinder::Render() {
    bool bLayout = false;
    for (Entry& entry : m_entries) {
        const ControlState& state = m_controls.Control(entry.nId);
        // Enabling is compared first so an unchanged control makes no toolkit call, and enabling
        // alone never asks for a new layout.
        if (entry.pWindow->IsEnabled() != static_cast<bool>(state.bEnabled)) entry.pWindow->Enable(state.bEnabled);
        if (entry.pWindow->IsShown() != static_cast<bool>(state.bShown)) {
            entry.pWindow->Show(state.bShown);
            bLayout = true;
        }
        switch (entry.kind) {
            case Kind::kCheck: {
                auto* pCheck = static_cast<wxCheckBox*>(entry.pWindow);
                if (pCheck->GetValue() != static_cast<bool>(state.bChecked)) pCheck->SetValue(state.bChecked);
                break;
            }
            case Kind::kRadio: {
                auto* pRadio = static_cast<wxRadioButton*>(entry.pWindow);
                // A radio is only ever turned on here; the toolkit turns off the group's other
                // members, and the group loop below covers the case where none is chosen.
                if (state.bChecked && !pRadio->GetValue()) pRadio->SetValue(true);
                break;
            }
            case Kind::kEdit: {
                auto* pEdit = static_cast<wxTextCtrl*>(entry.pWindow);
                const wxString text = WxText(state.strText);
                if (pEdit->GetValue() != text) pEdit->ChangeValue(text);
                break;
            }
            case Kind::kLabel: {
                // The cached text is compared rather than the widget's label, because Wrap puts
                // line breaks into that label.
                if (entry.strLabel == state.strText) break;
                auto* pText = static_cast<wxStaticText*>(entry.pWindow);
                pText->SetLabelText(WxText(state.strText));
                // A new label loses the earlier wrapping, so it is wrapped again at the stored
                // width.
                if (entry.nWrap > 0) pText->Wrap(entry.nWrap);
                entry.strLabel = state.strText;
                bLayout = true;
                break;
            }
            case Kind::kPlain: break;
        }
    }
    for (const RadioGroup& group : m_groups) {
        bool bAny = false;
        for (UINT nId : group.ids) bAny = bAny || m_controls.IsChecked(nId);
        // If no id of the group is checked in the controller, choosing the hidden radio clears
        // whichever visible one was still on.
        if (!bAny && !group.pNone->GetValue()) group.pNone->SetValue(true);
    }
    return bLayout;
}
