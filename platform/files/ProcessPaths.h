// The process's own paths: the current directory and the running program.
#pragma once

#include <string>

// The current directory; empty (last error set) when it cannot be read.
// Any thread.
std::string GetCurrentDirectory();
// FALSE with the last error set when the folder cannot be entered. Changes
// the directory of the whole process: main thread only.
int SetCurrentDirectory(const std::string& path);
// The absolute path of the running program's file (never as the first
// argument spelled it); empty with the last error set when unknown. Any thread.
std::string GetModuleFileName();
