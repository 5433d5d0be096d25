// The option dialogs' renderers, each in a file of its own; the table in
// DialogViews.cpp finds them by the controller's type. Each shows its
// controller modally over the parent: IDOK or IDCANCEL.
#pragma once

#include "ui/ConfigDlg.h"
#include "ui/PcmFormatChooser.h"
#include "ui/RcdSrcParmDlg.h"

class wxWindow;

int RunConfigView(wxWindow* pParent, CDialogController& controller);
int RunRcdSrcParmView(wxWindow* pParent, CDialogController& controller);
int RunPcmFormatView(wxWindow* pParent, CDialogController& controller);
