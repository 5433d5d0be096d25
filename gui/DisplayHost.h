// The host with a display: message boxes, dialogs and choosers as toolkit
// windows, the busy cursor, and the toolkit's loop driving the program's
// until a quit is posted. Main thread only.
#pragma once

#include "app/ProgramMain.h"

#include <memory>

// Starts the toolkit; null when the display cannot be opened.
std::unique_ptr<IDisplayHost> MakeDisplayHost(int argc, const char* const* argv);
