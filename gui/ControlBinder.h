// Widgets tied to a dialog controller's controls by id. Each widget is made
// with the controller's text as its label (so its accessible name is that
// label), forwards the user's change to the given handler, and Render
// copies the controller's enabled, shown and ticked states and edit texts
// back onto every widget. Nothing here decides anything. Main thread only.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/DialogControls.h"

#include <wx/string.h>

class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

class CControlBinder {
public:
    // onChanged runs after every forwarded change (it usually renders).
    CControlBinder(const CDialogControls& controls, std::function<void()> onChanged)
        : m_controls(controls), m_onChanged(std::move(onChanged)) {}

    wxCheckBox* AddCheck(wxWindow* pParent, UINT nId, std::function<void(bool)> onCheck);
    // A group of radios made together (so that no other radio joins it);
    // onClick gets the id of the one the user chose. The controller may
    // also have none of them chosen.
    std::vector<wxRadioButton*> AddRadioGroup(wxWindow* pParent, std::initializer_list<UINT> ids,
                                              std::function<void(UINT)> onClick);
    // name: the accessible name (the label the edit stands beside).
    wxTextCtrl* AddEdit(wxWindow* pParent, UINT nId, const std::string& name,
                        std::function<void(const std::string&)> onEdit);
    wxButton* AddButton(wxWindow* pParent, UINT nId, std::function<void()> onClick);
    // A text that follows the controller's; nWrap: the width a long text
    // wraps at, -1 for none.
    wxStaticText* AddText(wxWindow* pParent, UINT nId, int nWrap = -1);
    wxStaticBoxSizer* AddGroup(wxWindow* pParent, UINT nId, int nOrient);
    // Any other widget whose enabled and shown states follow the control.
    void AddPlain(wxWindow* pWindow, UINT nId);

    // True when a shown state changed (the layout must follow).
    bool Render();

private:
    enum class Kind { kPlain, kCheck, kRadio, kEdit, kLabel };
    struct Entry {
        UINT nId = 0;
        wxWindow* pWindow = nullptr;
        Kind kind = Kind::kPlain;
        std::string strLabel;  // a label's text as last set
        int nWrap = -1;
    };
    void Add(UINT nId, wxWindow* pWindow, Kind kind, int nWrap = -1);
    void Changed() {
        if (m_onChanged) m_onChanged();
    }

    struct RadioGroup {
        wxRadioButton* pNone;  // hidden: chosen when no radio of the group is
        std::vector<UINT> ids;
    };

    const CDialogControls& m_controls;
    std::function<void()> m_onChanged;
    std::vector<Entry> m_entries;
    std::vector<RadioGroup> m_groups;
};

// A widget's text from the controller's UTF-8 text.
inline wxString WxText(const std::string& text) { return wxString::FromUTF8(text); }
