// A list whose rows stay in their controller: the toolkit asks for each cell
// it shows, nothing is copied, so a list of 10,000 rows opens as fast as one
// of ten. A wxDataViewCtrl, which assistive tools read row by row.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Before the toolkit's headers, whose TRUE and FALSE are macros.
#include "platform/base/WinTypes.h"

#include <wx/dataview.h>

class CRowsModel final : public wxDataViewVirtualListModel {
public:
    // The text of a cell; for an icon column also the icon.
    using CellText = std::function<std::string(unsigned int nRow, unsigned int nColumn)>;
    using CellIcon = std::function<wxIcon(unsigned int nRow)>;

    CRowsModel(CellText text, CellIcon icon) : m_text(std::move(text)), m_icon(std::move(icon)) {}

    void GetValueByRow(wxVariant& value, unsigned int nRow, unsigned int nColumn) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }
    bool HasIcons() const { return static_cast<bool>(m_icon); }

private:
    CellText m_text;
    CellIcon m_icon;  // null: no icon column; else column 0 has icons
};

struct RowsColumn {
    std::string strTitle;
    int nWidth;  // pixels; 0: the title's width and some room
};

// The list with its columns; the model is owned by the control.
wxDataViewCtrl* MakeRowsView(wxWindow* pParent, const std::string& name, const std::vector<RowsColumn>& columns,
                             CRowsModel* pModel);

// Shows nRows rows (all re-read) and selects nSelected (none when -1).
void ShowRows(wxDataViewCtrl* pView, CRowsModel* pModel, unsigned int nRows, int nSelected);
// The selected row, or -1.
int SelectedRow(wxDataViewCtrl* pView, CRowsModel* pModel);
