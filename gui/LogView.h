// The "View Log" window's renderer: shows its controller modally, re-reads
// the log on a timer while jobs (of any instance) write entries, and
// forwards what the user does. IDCANCEL ("Close" is its only way out).
#pragma once

class CDialogController;
class wxWindow;

int RunLogView(wxWindow* pParent, CDialogController& controller);
