// vocaryx-reg: the registry command-line tool (see RegTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/reg/RegTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunRegTool(args, std::cout, std::cerr, std::cin);
}
