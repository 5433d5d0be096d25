// The renderers of the dialogs' controllers: each shows its controller as a
// modal toolkit dialog and forwards the user's changes to it. The host finds
// the renderer by the controller's type.
#pragma once

class CDialogController;
class wxWindow;

// IDOK or IDCANCEL; IDCANCEL for a controller without a renderer yet.
int RunDialogView(wxWindow* pParent, CDialogController& dlg);
