// The renderers of the schedule's windows: "Record/Play Schedule" with its
// list, and the "Schedule item" editor. Each shows its controller modally
// and forwards what the user does; IDOK or IDCANCEL.
#pragma once

class CDialogController;
class wxWindow;

int RunScheduleView(wxWindow* pParent, CDialogController& controller);
int RunScheduleItemView(wxWindow* pParent, CDialogController& controller);
