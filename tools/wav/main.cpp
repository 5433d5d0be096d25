// vocaryx-wav: the storage engine's WAVE handling from the command line,
// for users, benchmarks and checks from outside.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/base/Exception.h"
#include "shell/MyException.h"
#include "shell/ProgramInfo.h"
#include "tools/wav/WavCommand.h"
#include "tools/wav/WaveOutput.h"

namespace wavtool {
namespace {

// Add a command here and in its own file.
constexpr WavCommand kCommands[] = {
    {"info", "FILE", RunInfo},
    {"convert", "IN OUT [--rate N] [--bits 8|16] [--channels 1|2] [--normalize PERCENT]", RunConvert},
    {"replay", "JOURNAL DATA OUT [--rate N --bits 8|16 --channels 1|2] [--make-stereo] [--normalize PERCENT]",
     RunReplay},
};

// Built from kCommands, so each command added to the table shows up here and in --help.
std::string UsageText() {
    std::string text = "usage:\n";
    for (const WavCommand& c : kCommands) text += std::string("  vocaryx-wav ") + c.pszName + " " + c.pszUsage + "\n";
    return text + "  vocaryx-wav --help | --version\n"
                  "Exit status: 0 success, 1 an invalid or unsupported WAVE file or one that cannot be read or written, "
                  "2 bad usage.\n";
}

void PrintUsage() { std::fputs(UsageText().c_str(), stderr); }

}  // namespace

std::string ParseCommandArgs(const std::vector<std::string>& args, std::vector<std::string>* pFiles,
                             OutputOptions* pOutput, bool* pbMakeStereo) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only a leading "--" marks an option, so "-" or "-x" count as files.
        if (a.rfind("--", 0) != 0) {
            pFiles->push_back(a);
            continue;
        }
        // Without pbMakeStereo, "--make-stereo" is treated like any option. As the last argument
        // it gives "--make-stereo needs a value", and elsewhere it takes the next argument as its
        // value and then fails as an unknown option.
        if (pbMakeStereo != nullptr && a == "--make-stereo") {
            *pbMakeStereo = true;
            continue;
        }
        if (i + 1 >= args.size()) return a + " needs a value";
        std::string problem;
        // ++i takes the next argument as the value even when it starts with "--", and the loop
        // then goes on after it.
        if (!ParseOutputOption(a, args[++i], pOutput, &problem)) return "unknown option " + a;
        if (!problem.empty()) return problem;
    }
    return {};
}

void PrintError(const std::string& text) { std::fprintf(stderr, "vocaryx-wav: %s\n", text.c_str()); }

int UsageError(const char* pszCommand, const std::string& problem) {
    PrintError(problem);
    for (const WavCommand& c : kCommands) {
        // Only the named command's usage line is printed, after the problem line.
        if (std::strcmp(c.pszName, pszCommand) == 0) std::fprintf(stderr, "usage: vocaryx-wav %s %s\n", c.pszName, c.pszUsage);
    }
    return kExitUsage;
}

}  // namespace wavtool

int main(int argc, char** argv) {
    using namespace wavtool;
    if (const int nExit = AnswerInfoOption(argc, argv, "vocaryx-wav", UsageText().c_str()); nExit >= 0) return nExit;
    // No command name was given.
    if (argc < 2) {
        PrintUsage();
        return kExitUsage;
    }
    for (const WavCommand& c : kCommands) {
        if (std::strcmp(argv[1], c.pszName) != 0) continue;
        // Anything a command throws ends in one line on standard error and exit status 1, not an
        // uncaught exception.
        try {
            return c.pRun(std::vector<std::string>(argv + 2, argv + argc));
        } catch (const CException& e) {
            PrintError(ExceptionText(e));
        } catch (const std::bad_alloc&) {
            PrintError("Not enough memory.");
        } catch (const std::exception& e) {
            PrintError(e.what());
        }
        return kExitFailed;
    }
    // The first argument matched no entry in kCommands.
    PrintError(std::string("unknown command \"") + argv[1] + "\"");
    PrintUsage();
    return kExitUsage;
}
