// VOCARYX_PARSE_ONLY=1: the command line's record printed on one line, for
// checking the grammar from outside, without starting the program.
#pragma once

// True when the environment asks for it.
bool IsParseOnly();
// Prints the record (status 0) or reports the rejected line (status 2).
int RunParseOnly(int argc, const char* const* argv);
