// vocaryx-launcher: the schedule's launcher (see LauncherList.h).
#include <iostream>
#include <string>
#include <vector>

#include "launcher/LauncherList.h"
#include "shell/ProgramInfo.h"

int main(int argc, char** argv) {
    // A result of 0 or more from AnswerInfoOption ends the program with that status; otherwise the
    // arguments after the program's name go to RunLauncher.
    if (const int nExit = AnswerInfoOption(argc, argv, "vocaryx-launcher", kLauncherUsage); nExit >= 0) return nExit;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunLauncher(args, std::cout, std::cerr);
}
