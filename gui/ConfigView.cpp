/*
 * Builds and runs the modal configuration dialog for a CConfigDlg controller as a wxWidgets
 * notebook with three pages and OK, Cancel and Apply buttons. Every control is created through a
 * CControlBinder, which routes changes to the controller by control id and then calls the local
 * render lambda. Render redraws the bound controls, refills the playback and recording lists and
 * enables Apply while the controller reports changes. Page changes ask the controller first:
 * leaving a page can be vetoed, and a page that fails to show cancels the dialog. OK and Apply
 * both go through OnApply, and on every way out the controller's OnClose hears whether the dialog
 * ended with OK.
 */
#include "app/HostServices.h"
#include "gui/ControlBinder.h"
#include "gui/DialogRenderers.h"
#include "platform/wx/Toolkit.h"
#include "ui/ConfigDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/filedlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

// Wrap width handed to AddText for the two notes in the preferred-driver group.
constexpr int kWrap = 420;

// A drop-down list showing the controller's items and choice.
void ShowItems(wxChoice* pChoice, const std::vector<std::string>& items, int nSelection) {
    // Compares item by item and stops at the first mismatch, so a list whose items did not change
    // is left untouched on each render.
    bool bSame = pChoice->GetCount() == items.size();
    for (std::size_t i = 0; bSame && i < items.size(); ++i) {
        bSame = pChoice->GetString(static_cast<unsigned int>(i)) == WxText(items[i]);
    }
    if (!bSame) {
        pChoice->Clear();
        for (const std::string& item : items) pChoice->Append(WxText(item));
    }
    // After a rebuild, Clear has removed the selection, so this sets it again; an unchanged list
    // keeps its selection without a call.
    if (pChoice->GetSelection() != nSelection) pChoice->SetSelection(nSelection);
}

std::string ChooseTraceFile(wxWindow* pParent, const std::string& start) {
    // Appended to, never replaced: no question about an existing file.
    wxFileDialog dlg(pParent, "Driver trace file", "", WxText(start), "Text files (*.txt)|*.txt|All files|*", wxFD_SAVE);
    // A cancelled dialog gives an empty string, which the browse handler does not pass on.
    return dlg.ShowModal() == wxID_OK ? dlg.GetPath().utf8_string() : std::string();
}

}  // namespace

int RunConfigView(wxWindow* pParent, CDialogController& controller) {
    // static_cast assumes the controller really is a CConfigDlg.
    auto& ctl = static_cast<CConfigDlg&>(controller);
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption());
    auto* pBook = new wxNotebook(&dlg, wxID_ANY);
    wxChoice* pPlayback = nullptr;
    wxChoice* pRecording = nullptr;
    wxButton* pApply = nullptr;
    // Runs after every change: the binder's controls first, then both lists and the Apply state;
    // Layout only runs when Render says the layout changed. pApply is tested because the button is
    // made after the pages.
    const auto render = [&](CControlBinder& binder) {
        const bool bLayout = binder.Render();
        ShowItems(pPlayback, ctl.PlaybackItems(), ctl.PlaybackSelection());
        ShowItems(pRecording, ctl.RecordingItems(), ctl.RecordingSelection());
        if (pApply) pApply->Enable(ctl.IsModified());
        if (bLayout) dlg.Layout();
    };
    CControlBinder binder(ctl, [&] { render(binder); });
    // Each helper makes one control through the binder and sends its event to the controller
    // handler for that id.
    const auto check = [&](wxWindow* pPage, UINT nId) {
        return binder.AddCheck(pPage, nId, [&ctl, nId](bool bChecked) { ctl.OnCheck(nId, bChecked); });
    };
    const auto radios = [&](wxWindow* pPage, std::initializer_list<UINT> ids) {
        return binder.AddRadioGroup(pPage, ids, [&ctl](UINT nId) { ctl.OnClick(nId); });
    };
    const auto edit = [&](wxWindow* pPage, UINT nId, const std::string& name) {
        auto* pEdit = binder.AddEdit(pPage, nId, name, [&ctl, nId](const std::string& text) { ctl.OnEditChange(nId, text); });
        // Same minimum width as the drop-down lists, so the edits line up with them.
        pEdit->SetMinSize(wxSize(320, -1));
        return pEdit;
    };
    const auto browse = [&](wxWindow* pPage, UINT nId, const std::string& caption) {
        // The trace-file button opens a save dialog; the others ask the installed host services
        // for a folder and do nothing when none are installed, and a cancelled choice gives an
        // empty path that is ignored.
        return binder.AddButton(pPage, nId, [&ctl, &dlg, nId, caption] {
            std::string path;
            if (nId == IDC_CFG_TRACE_BROWSE) {
                path = ChooseTraceFile(&dlg, ctl.BrowseStart(nId));
            } else if (IHostServices* pHost = InstalledHostServices()) {
                pHost->ChooseFolder(caption, ctl.BrowseStart(nId), &path);
            }
            if (!path.empty()) ctl.OnBrowsed(nId, path);
        });
    };

    // "System"
    auto* pSystem = new wxPanel(pBook);
    auto* pSys = new wxBoxSizer(wxVERTICAL);
    pSys->Add(check(pSystem, IDC_CFG_SYS_SOUNDS), 0, wxALL, 8);
    // Two columns, label then list, with 4 px between rows and 8 px between columns.
    auto* pLists = new wxFlexGridSizer(2, 4, 8);
    // The label text also names the list for screen readers.
    const auto list = [&](UINT nId) {
        const std::string label = ctl.Text(nId);
        pLists->Add(new wxStaticText(pSystem, wxID_ANY, WxText(label)), 0, wxALIGN_CENTER_VERTICAL);
        auto* pChoice = new wxChoice(pSystem, wxID_ANY);
        pChoice->SetMinSize(wxSize(320, -1));
        platform::SetAccessibleName(pChoice, label);
        binder.AddPlain(pChoice, nId);
        // The lists' items follow the radios: everything is rendered again.
        pChoice->Bind(wxEVT_CHOICE, [&ctl, &binder, &render, nId](wxCommandEvent& event) {
            ctl.OnSelect(nId, event.GetSelection());
            render(binder);
        });
        pLists->Add(pChoice, 1, wxEXPAND);
        return pChoice;
    };
    pPlayback = list(IDC_CFG_PLAYBACK);
    pRecording = list(IDC_CFG_RECORDING);
    pSys->Add(pLists, 0, wxLEFT | wxRIGHT, 8);
    wxStaticBoxSizer* pPreferred = binder.AddGroup(pSystem, IDC_CFG_PREFERRED_GROUP, wxVERTICAL);
    wxWindow* pPreferredBox = pPreferred->GetStaticBox();
    const auto drivers = radios(pPreferredBox, {IDC_CFG_DRV_VOCARYX, IDC_CFG_DRV_REAL});
    pPreferred->Add(drivers[0], 0, wxALL, 4);
    pPreferred->Add(drivers[1], 0, wxLEFT | wxRIGHT | wxTOP, 4);
    // Indented 24 px so the note sits under the radios rather than beside them.
    pPreferred->Add(binder.AddText(pPreferredBox, IDC_CFG_REAL_NOTE, kWrap), 0, wxLEFT, 24);
    pPreferred->Add(binder.AddText(pPreferredBox, IDC_CFG_REAL_WARNING, kWrap), 0, wxALL, 4);
    pPreferred->Add(check(pPreferredBox, IDC_CFG_USE_PREFERRED), 0, wxALL, 4);
    pSys->Add(pPreferred, 0, wxEXPAND | wxALL, 8);
    pSys->Add(check(pSystem, IDC_CFG_HIGH_PRIORITY), 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    pSys->Add(check(pSystem, IDC_CFG_NOTIFY), 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    pSystem->SetSizer(pSys);

    // "Open/save"
    auto* pOpenSave = new wxPanel(pBook);
    auto* pOs = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* pTmp = binder.AddGroup(pOpenSave, IDC_CFG_TMP_GROUP, wxHORIZONTAL);
    pTmp->Add(edit(pTmp->GetStaticBox(), IDC_CFG_TMP_DIR, ctl.Text(IDC_CFG_TMP_GROUP)), 1, wxALL, 4);
    pTmp->Add(browse(pTmp->GetStaticBox(), IDC_CFG_TMP_BROWSE, ctl.Text(IDC_CFG_TMP_GROUP)), 0, wxALL, 4);
    pOs->Add(pTmp, 0, wxEXPAND | wxALL, 8);
    wxStaticBoxSizer* pDef = binder.AddGroup(pOpenSave, IDC_CFG_DEF_GROUP, wxVERTICAL);
    wxWindow* pDefBox = pDef->GetStaticBox();
    const auto folders = radios(pDefBox, {IDC_CFG_LAST_USED, IDC_CFG_THIS_FOLDER});
    pDef->Add(folders[0], 0, wxALL, 4);
    auto* pDefRow = new wxBoxSizer(wxHORIZONTAL);
    pDefRow->Add(folders[1], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    pDefRow->Add(edit(pDefBox, IDC_CFG_DEF_DIR, ctl.Text(IDC_CFG_DEF_GROUP)), 1, wxRIGHT, 4);
    pDefRow->Add(browse(pDefBox, IDC_CFG_DEF_BROWSE, ctl.Text(IDC_CFG_DEF_GROUP)));
    pDef->Add(pDefRow, 0, wxEXPAND | wxALL, 4);
    pOs->Add(pDef, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    wxStaticBoxSizer* pAppend = binder.AddGroup(pOpenSave, IDC_CFG_APPEND_GROUP, wxVERTICAL);
    for (wxRadioButton* pRadio :
         radios(pAppend->GetStaticBox(), {IDC_CFG_APPEND_DELETE, IDC_CFG_APPEND_CONFIRM, IDC_CFG_APPEND})) {
        pAppend->Add(pRadio, 0, wxALL, 4);
    }
    pOs->Add(pAppend, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    pOs->Add(check(pOpenSave, IDC_CFG_MAKE_STEREO), 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    pOpenSave->SetSizer(pOs);

    // "Debug"
    auto* pDebug = new wxPanel(pBook);
    auto* pDbg = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* pTrace = binder.AddGroup(pDebug, IDC_CFG_TRACE_GROUP, wxVERTICAL);
    wxWindow* pTraceBox = pTrace->GetStaticBox();
    pTrace->Add(check(pTraceBox, IDC_CFG_TRACE), 0, wxALL, 4);
    auto* pTraceRow = new wxBoxSizer(wxHORIZONTAL);
    pTraceRow->Add(edit(pTraceBox, IDC_CFG_TRACE_FILE, ctl.Text(IDC_CFG_TRACE)), 1, wxRIGHT, 4);
    pTraceRow->Add(browse(pTraceBox, IDC_CFG_TRACE_BROWSE, ""));
    pTrace->Add(pTraceRow, 0, wxEXPAND | wxALL, 4);
    pDbg->Add(pTrace, 0, wxEXPAND | wxALL, 8);
    pDebug->SetSizer(pDbg);

    // The order must match CConfigDlg::Page and kPageTitles, because notebook indices are cast
    // straight to Page in the handlers below.
    wxWindow* pages[3] = {pSystem, pOpenSave, pDebug};
    for (int i = 0; i < 3; ++i) pBook->AddPage(pages[i], CConfigDlg::kPageTitles[i]);

    auto* pTop = new wxBoxSizer(wxVERTICAL);
    pTop->Add(pBook, 1, wxEXPAND | wxALL, 8);
    auto* pButtons = new wxStdDialogButtonSizer;
    pButtons->AddButton(new wxButton(&dlg, wxID_OK));
    pButtons->AddButton(new wxButton(&dlg, wxID_CANCEL));
    pApply = new wxButton(&dlg, wxID_APPLY, WxText(ctl.Text(IDC_CFG_APPLY)));
    pButtons->AddButton(pApply);
    pButtons->Realize();
    pTop->Add(pButtons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);

    // A page reads its state the first time it is shown; leaving one checks it.
    const CConfigDlg::Page start = ctl.StartPage();
    // If the start page cannot show, the dialog never appears; the controller is still closed, as
    // cancelled.
    if (!ctl.OnPageShown(start)) {
        ctl.OnClose(false);
        return IDCANCEL;
    }
    // ChangeSelection sends no page-change events, unlike SetSelection, so OnPageShown is not
    // called a second time for the start page.
    pBook->ChangeSelection(static_cast<size_t>(start));
    pBook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [&](wxBookCtrlEvent& event) {
        const int nOld = event.GetOldSelection();
        // nOld is negative when no page was selected; a veto keeps the user on the page whose
        // check failed, and render runs either way.
        if (nOld >= 0 && !ctl.OnLeavePage(static_cast<CConfigDlg::Page>(nOld))) event.Veto();
        render(binder);
    });
    pBook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [&](wxBookCtrlEvent& event) {
        // A page that fails to show ends the whole dialog as Cancel.
        if (!ctl.OnPageShown(static_cast<CConfigDlg::Page>(event.GetSelection()))) {
            dlg.EndModal(wxID_CANCEL);
            return;
        }
        render(binder);
    });
    // OK and Apply apply; a failed check shows its page and keeps the sheet open.
    const auto apply = [&] {
        if (ctl.OnApply()) {
            render(binder);
            return true;
        }
        // ChangeSelection sends no events, so the failed page is shown to the controller by the
        // explicit call that follows.
        pBook->ChangeSelection(static_cast<size_t>(ctl.FailedPage()));
        ctl.OnPageShown(ctl.FailedPage());
        render(binder);
        return false;
    };
    // This handler takes the place of the dialog's default OK handling, so the dialog ends only
    // when apply succeeds.
    dlg.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        if (apply()) dlg.EndModal(wxID_OK);
    }, wxID_OK);
    // Apply leaves the dialog open whether it succeeds or not.
    pApply->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { apply(); });

    // The first render fills the lists before SetSizerAndFit measures them, so the dialog is sized
    // for the filled lists.
    render(binder);
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    const int nAnswer = dlg.ShowModal();
    // Cancel, Escape and a page that failed to show all reach here as not OK.
    ctl.OnClose(nAnswer == wxID_OK);
    return nAnswer == wxID_OK ? IDOK : IDCANCEL;
}
