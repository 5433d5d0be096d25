// The program as main() runs it: the host chosen and installed once, then
// the application's start-up, message loop and shutdown.
#pragma once

// The process's exit status.
int RunVocaryx(int argc, const char* const* argv);
