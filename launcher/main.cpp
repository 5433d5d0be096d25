// vocaryx-launcher: the schedule's launcher (see LauncherList.h).
#include <iostream>
#include <string>
#include <vector>

#include "launcher/LauncherList.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunLauncher(args, std::cout, std::cerr);
}
