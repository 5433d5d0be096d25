// The program as main() runs it: the host chosen and installed once, then
// the application's start-up, message loop and shutdown.
#pragma once

#include <memory>

#include "app/HostServices.h"
#include "app/VocaryxApp.h"

// The display host: its services and its loop. gui/ makes it once the
// toolkit has opened the display.
class IDisplayHost : public IDisplayLoop {
public:
    virtual CHostServices& Host() = 0;
};

// Opens the display; null when it cannot, and the program runs headless.
using DisplayFactory = std::unique_ptr<IDisplayHost> (*)(int argc, const char* const* argv);

// The process's exit status. Without a factory every run is headless.
int RunVocaryx(int argc, const char* const* argv, DisplayFactory makeDisplay = nullptr);
