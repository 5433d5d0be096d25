// The "Options" commands that open dialogs: "Settings..." (the
// "Vocaryx Configuration" sheet) and "Recording source and parameters...".
// Each shows its controller through the host's RunModal, so that the
// program's messages (the driver's blocks) keep being dispatched while it
// is open, and takes the values only on OK. Main thread only.
#pragma once

class CVocaryxApp;

// True when the sheet closed with OK.
bool RunSettingsSheet(CVocaryxApp& app);
// On OK the application's parameters, their setting "RcdSrcParm" (saved)
// and the view's recording format; true then.
bool RunRecordingSourceDialog(CVocaryxApp& app);
