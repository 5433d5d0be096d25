/*
 * Shows a CScheduleDlg, the list of scheduled jobs, as a resizable modal dialog. It holds a
 * virtual list that reads rows, icons and column widths from the controller, with side buttons to
 * add, clone, edit, enable or disable, and delete jobs. One render function shows the controller's
 * rows and focus and redraws the binder's controls. Selecting a row moves the controller's focus,
 * and activating a row edits it. Cancel asks before dropping changes, and on closing the column
 * widths go back to the controller.
 */
#include "gui/ScheduleView.h"

#include "gui/ControlBinder.h"
#include "gui/DialogViews.h"
#include "gui/RowsView.h"
#include "platform/loop/MessageBox.h"
#include "ui/ScheduleDlg.h"

#include <functional>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

namespace {

// Yes, No and Cancel, with Cancel as the default button.
constexpr UINT kQuestion = MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3;

wxIcon IconOf(ScheduleIcon nIcon) {
    static const wxArtID kArt[] = {wxART_TICK_MARK, wxART_CROSS_MARK, wxART_WARNING};
    static wxIcon icons[3];
    // Each icon is loaded on first use and kept; nIcon must be 0, 1 or 2, matching the three art
    // ids.
    wxIcon& icon = icons[nIcon];
    if (!icon.IsOk()) icon = wxArtProvider::GetIcon(kArt[nIcon], wxART_MENU, wxSize(16, 16));
    return icon;
}

}  // namespace

int RunScheduleView(wxWindow* pParent, CDialogController& controller) {
    auto& ctl = static_cast<CScheduleDlg&>(controller);
    ctl.Open();
    wxDialog dlg(pParent, wxID_ANY, ctl.Caption(), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

    auto* pModel = new CRowsModel(
        [&ctl](unsigned int nRow, unsigned int nColumn) {
            // Rows past the controller's count read as empty text and the enabled icon, should the
            // control ask for them.
            return nRow < static_cast<unsigned int>(ctl.RowCount()) ? ctl.Row(static_cast<int>(nRow)).strColumn[nColumn]
                                                                    : std::string();
        },
        [&ctl](unsigned int nRow) {
            return IconOf(nRow < static_cast<unsigned int>(ctl.RowCount()) ? ctl.Row(static_cast<int>(nRow)).nIcon
                                                                           : kIconEnabled);
        });
    std::vector<RowsColumn> columns;
    for (int i = 0; i < kScheduleColumns; ++i) {
        columns.push_back(RowsColumn{kScheduleColumnTitles[i], ctl.ColumnWidths()[static_cast<std::size_t>(i)]});
    }
    wxDataViewCtrl* pList = MakeRowsView(&dlg, "Schedule", columns, pModel);
    pList->SetMinSize(wxSize(640, 300));

    auto* pTop = new wxBoxSizer(wxVERTICAL);
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    pRow->Add(pList, 1, wxEXPAND | wxALL, 8);
    auto* pSide = new wxBoxSizer(wxVERTICAL);
    std::function<void()> render;
    CControlBinder binder(ctl, [&render] { render(); });
    render = [&] {
        // With no rows nothing is selected, whatever the focus.
        ShowRows(pList, pModel, static_cast<unsigned int>(ctl.RowCount()), ctl.RowCount() > 0 ? ctl.Focus() : -1);
        binder.Render();
    };
    const auto edit = [&](CScheduleDlg::Command command) {
        // A null editor means nothing is edited; otherwise EndEdit learns whether the editor ended
        // with OK.
        std::unique_ptr<CScheduleItemDlg> pItem = ctl.BeginEdit(command);
        if (pItem != nullptr) ctl.EndEdit(RunDialogView(&dlg, *pItem) == IDOK);
    };
    const auto command = [&](UINT nId) {
        switch (nId) {
            case IDC_SCHED_NEW: edit(CScheduleDlg::Command::New); break;
            case IDC_SCHED_CLONE: edit(CScheduleDlg::Command::Clone); break;
            case IDC_SCHED_EDIT: edit(CScheduleDlg::Command::Edit); break;
            case IDC_SCHED_ENABLE: ctl.OnEnableDisable(); break;
            default:
                // Only Yes deletes; No and Cancel both keep the job.
                if (MessageBox(kDeleteJobQuestion, kQuestion) == IDYES) ctl.OnDelete();
                break;
        }
    };
    for (UINT nId : {IDC_SCHED_NEW, IDC_SCHED_CLONE, IDC_SCHED_EDIT, IDC_SCHED_ENABLE, IDC_SCHED_DELETE}) {
        pSide->Add(binder.AddButton(&dlg, nId, [&command, nId] { command(nId); }), 0, wxEXPAND | wxBOTTOM, 4);
    }
    pSide->Add(binder.AddCheck(&dlg, IDC_SCHED_DELETE_DONE, [&ctl](bool bOn) { ctl.OnDeleteWhenDone(bOn); }), 0,
               wxTOP, 8);
    pRow->Add(pSide, 0, wxTOP | wxRIGHT, 8);
    pTop->Add(pRow, 1, wxEXPAND);
    pTop->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);

    pList->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [&](wxDataViewEvent&) {
        const int nRow = SelectedRow(pList, pModel);
        // Only an actual selection moves the focus; clearing the selection keeps the old focus.
        if (nRow >= 0) ctl.SetFocus(nRow);
    });
    pList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [&](wxDataViewEvent&) {
        if (SelectedRow(pList, pModel) < 0) return;
        edit(CScheduleDlg::Command::Edit);
        // Redrawn here because this path does not pass through the binder.
        render();
    });
    dlg.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        if (event.GetId() == wxID_OK) {
            if (ctl.OnOk()) {
                dlg.EndModal(wxID_OK);
            } else {
                // A refused OK keeps the dialog open and redraws it from the controller.
                render();
            }
        } else if (event.GetId() == wxID_CANCEL) {
            // Escape and the close box come here too.
            if (!ctl.HasChanges() || MessageBox(kDiscardChangesQuestion, kQuestion) == IDYES) dlg.EndModal(wxID_CANCEL);
        } else {
            event.Skip();
        }
    });

    render();
    dlg.SetSizerAndFit(pTop);
    dlg.CentreOnParent();
    pList->SetFocus();
    const int nAnswer = dlg.ShowModal();
    // Widths of columns the control lacks stay 0, and OnClose runs whichever way the dialog ended.
    std::array<int, kScheduleColumns> widths{};
    for (unsigned int i = 0; i < widths.size() && i < pList->GetColumnCount(); ++i) {
        widths[i] = pList->GetColumn(i)->GetWidth();
    }
    ctl.OnClose(widths);
    return nAnswer == wxID_OK ? IDOK : IDCANCEL;
}
