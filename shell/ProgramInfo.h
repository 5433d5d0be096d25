// --help and --version, answered the same way by every program before its
// own command line is looked at: a user or a package checker asking a
// program what it is must never start it.
#pragma once

#include <cstdio>

// The version of this build ("0.1").
const char* VocaryxVersion();

// When argc/argv is exactly "--help" or "--version": prints the usage (to
// out, exit status 0) or the version and licence line, and returns 0.
// Otherwise returns -1 and prints nothing. pszUsage is the program's own
// usage text, ending in a newline.
int AnswerInfoOption(int argc, const char* const* argv, const char* pszProgram, const char* pszUsage,
                     std::FILE* out = stdout);
