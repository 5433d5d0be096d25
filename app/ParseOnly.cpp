/*
 * Parses the command line and prints it without starting the program, when the environment asks
 * for that.
 */
#include "app/ParseOnly.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/CmdLine.h"

bool IsParseOnly() {
    const char* pszValue = std::getenv("VOCARYX_PARSE_ONLY");
    // Only the exact value "1" turns it on.
    return pszValue != nullptr && std::strcmp(pszValue, "1") == 0;
}

int RunParseOnly(int argc, const char* const* argv) {
    CmdLineParams params;
    // A rejected line exits with 2, the usage's status for invalid parameters.
    if (!ParseCommandLine(params, argc, argv)) return 2;
    std::printf("nMode=%d nJob=%u bPlay=%d bRecord=%d bNoClose=%d dwTimeMs=%u nNormalize=%d szFileName=%s\n",
                params.nMode, params.nJob, params.bPlay, params.bRecord, params.bNoClose, params.dwTimeMs,
                params.nNormalize, params.szFileName);
    return 0;
}
