/*
 * Builds single-selection list views on a virtual model. Each cell's text, and the first column's
 * icon, are fetched through callbacks when the control draws them. ShowRows tells the control the
 * new row count and restores a selection, and SelectedRow maps the selected item back to its row
 * index.
 */
#include "gui/RowsView.h"

#include "platform/wx/Toolkit.h"

void CRowsModel::GetValueByRow(wxVariant& value, unsigned int nRow, unsigned int nColumn) const {
    const wxString text = wxString::FromUTF8(m_text(nRow, nColumn));
    // Column 0 takes an icon-and-text pair only when an icon callback was given; every other cell
    // is plain text.
    if (nColumn == 0 && m_icon) {
        value << wxDataViewIconText(text, m_icon(nRow));
    } else {
        value = text;
    }
}

wxDataViewCtrl* MakeRowsView(wxWindow* pParent, const std::string& name, const std::vector<RowsColumn>& columns,
                             CRowsModel* pModel) {
    auto* pView = new wxDataViewCtrl(pParent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxDV_SINGLE | wxDV_ROW_LINES | wxDV_HORIZ_RULES);
    pView->AssociateModel(pModel);
    // AssociateModel takes its own reference, so dropping the one from new leaves the control as
    // the model's owner; pModel stays usable only while the control lives.
    pModel->DecRef();  // the control holds it
    for (unsigned int i = 0; i < columns.size(); ++i) {
        const wxString title = wxString::FromUTF8(columns[i].strTitle);
        // A width of 0 or less means the title's text width plus 12 pixels, e.g. a 40-pixel title
        // gives 52.
        const int nWidth = columns[i].nWidth > 0 ? columns[i].nWidth : pView->GetTextExtent(title).x + 12;
        const int nFlags = wxDATAVIEW_COL_RESIZABLE;
        if (i == 0 && pModel->HasIcons()) {
            pView->AppendIconTextColumn(title, i, wxDATAVIEW_CELL_INERT, nWidth, wxALIGN_LEFT, nFlags);
        } else {
            pView->AppendTextColumn(title, i, wxDATAVIEW_CELL_INERT, nWidth, wxALIGN_LEFT, nFlags);
        }
    }
    platform::SetAccessibleName(pView, name);
    return pView;
}

void ShowRows(wxDataViewCtrl* pView, CRowsModel* pModel, unsigned int nRows, int nSelected) {
    pModel->Reset(nRows);
    // A negative index, or one at or past nRows, clears the selection; e.g. nSelected 0 with no
    // rows.
    if (nSelected < 0 || static_cast<unsigned int>(nSelected) >= nRows) {
        pView->UnselectAll();
        return;
    }
    const wxDataViewItem item = pModel->GetItem(static_cast<unsigned int>(nSelected));
    pView->Select(item);
    pView->SetCurrentItem(item);
    pView->EnsureVisible(item);
}

int SelectedRow(wxDataViewCtrl* pView, CRowsModel* pModel) {
    const wxDataViewItem item = pView->GetSelection();
    return item.IsOk() ? static_cast<int>(pModel->GetRow(item)) : -1;
}
