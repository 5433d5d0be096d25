// vocaryx: parses its command line; start-up proper builds on this.
#include <cstdio>

#include "shell/CmdLine.h"
#include "shell/Reporter.h"

int main(int argc, char** argv) {
    CmdLineParams params;
    InstallAppCmdLine(&params);
    // A command line that fails to parse ends the program with exit status 2, before anything is
    // printed.
    if (!ParseCommandLine(params, argc, argv)) return 2;

    // Prints each parsed field on one line to stdout.
    std::printf("nMode=%d nJob=%u bPlay=%d bRecord=%d bNoClose=%d dwTimeMs=%u nNormalize=%d szFileName=%s\n",
                params.nMode, params.nJob, params.bPlay, params.bRecord, params.bNoClose, params.dwTimeMs,
                params.nNormalize, params.szFileName);
    return 0;
}
