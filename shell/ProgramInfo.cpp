/*
 * Answers a lone --help or --version by writing the usage, or the version and licence text, to the
 * given stream.
 */
#include "shell/ProgramInfo.h"

#include <cstring>

const char* VocaryxVersion() { return VX_VERSION; }

int AnswerInfoOption(int argc, const char* const* argv, const char* pszProgram, const char* pszUsage, std::FILE* out) {
    // Only a single argument can qualify: "--help extra" returns -1 and falls through to the
    // program's normal parsing.
    if (argc != 2) return -1;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(pszUsage, out);
        std::fprintf(out, "See %s(1) for more.\n", pszProgram);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::fprintf(out,
                     "%s (Vocaryx) %s\n"
                     "License GPL-3.0-or-later: GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl.html>.\n"
                     "This is free software: you are free to change and redistribute it. There is NO WARRANTY.\n",
                     pszProgram, VX_VERSION);
    } else {
        return -1;
    }
    // A failed flush, such as a closed stdout, yields 1, so the caller can exit with an error
    // status instead of success.
    return std::fflush(out) == 0 ? 0 : 1;
}
