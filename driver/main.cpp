// vocaryx-driver: the virtual audio driver as a per-user daemon.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/DriverCommands.h"
#include "driver/DriverDaemon.h"
#include "driver/DriverOptions.h"
#include "shell/ProgramInfo.h"

int main(int argc, char** argv) {
    // When AnswerInfoOption gives zero or more, that value is the exit code and nothing else runs;
    // a negative value goes on to normal option parsing.
    if (const int nExit = AnswerInfoOption(argc, argv, "vocaryx-driver", kDriverUsage); nExit >= 0) return nExit;
    const std::vector<std::string> args(argv + 1, argv + argc);
    DriverOptions options;
    std::string errorText;
    // A parse failure prints the reason and the usage text to standard error and exits with 2.
    if (!ParseDriverOptions(args, options, errorText)) {
        std::fprintf(stderr, "vocaryx-driver: %s\n%s", errorText.c_str(), kDriverUsage);
        return 2;
    }
    switch (options.command) {
        case DriverOptions::Command::Status:
            return RunDriverStatus();
        case DriverOptions::Command::Stop:
            return RunDriverStop();
        // Any other command runs the daemon with the parsed options.
        default:
            return RunDriverDaemon(options);
    }
}
