// A few lines that the running driver leaves in its runtime directory for
// `status` and the program's system report: where its sound comes from (which sound server, which backend).
// Written once at start, removed at the end.
#pragma once

#include <string>

void WriteDriverState(const std::string& runtimeDir, const std::string& text);
void RemoveDriverState(const std::string& runtimeDir);
// Empty when there is none.
std::string ReadDriverState(const std::string& runtimeDir);
