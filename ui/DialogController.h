// What every dialog's controller shares, so that a host can show any of
// them modally: the host finds the renderer by the controller's type and
// shows the caption. The rules stay in the controller. Main thread only.
#pragma once

class CDialogController {
public:
    virtual ~CDialogController() = default;
    // The dialog's title.
    virtual const char* Caption() const = 0;
};
