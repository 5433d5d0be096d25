// Starting another program without waiting for it, and asking whether it
// still runs. Main thread only (a program's end is collected by the first
// IsProgramRunning that sees it).
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

// Starts path with the arguments (the program's own name is added in
// front); *pdwProcessId its id. FALSE with the last error set when it cannot
// be started (a missing or non-executable file among them).
BOOL StartProgram(const std::string& path, const std::vector<std::string>& args, DWORD* pdwProcessId);

// Whether a program started by StartProgram still runs; its end is
// collected here, so that no finished program lingers.
BOOL IsProgramRunning(DWORD dwProcessId);
