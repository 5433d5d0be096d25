// vocaryx-reg: the registry command-line tool (see RegTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "shell/ProgramInfo.h"
#include "tools/reg/RegTool.h"

int main(int argc, char** argv) {
    // A non-negative result means AnswerInfoOption answered the arguments itself and gives the
    // exit status; only otherwise does a command run.
    if (const int nExit = AnswerInfoOption(argc, argv, "vocaryx-reg", kRegToolUsage); nExit >= 0) return nExit;
    // The program name in argv[0] is left out.
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunRegTool(args, std::cout, std::cerr, std::cin);
}
