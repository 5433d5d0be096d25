// The one hook through which every message box of the program is shown.
// The wx host, the headless host and the tests each install their own
// (tests/support/FakeMessageBoxHost.h records boxes for tests).
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

class IMessageBoxHost {
public:
    virtual ~IMessageBoxHost() = default;
    // Shows a box of the given type (MB_* buttons, icon, default button)
    // and returns the ID* of the button chosen. Main thread only.
    virtual int Show(const std::string& text, UINT nType) = 0;
};

// Shows a box through the installed host (the headless one when none is).
int MessageBox(const std::string& text, UINT nType);

// Installs a host; null puts the headless one back. The host must outlive
// its installation. Main thread only.
void InstallMessageBoxHost(IMessageBoxHost* pHost);

// The button a box of this type answers with when nobody is there to ask.
int DefaultButton(UINT nType);

// Without a display: one line on standard error, and the default button.
class HeadlessMessageBoxHost final : public IMessageBoxHost {
public:
    int Show(const std::string& text, UINT nType) override;
};
