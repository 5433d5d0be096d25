// The commands of vocaryx-wav, one file each. A command gets its own
// arguments (after its name) and returns the exit status: 0 done, 1 the
// input is not a usable WAVE file or a file could not be read or written
// (the program's message on standard error), 2 bad usage.
#pragma once

#include <string>
#include <vector>

namespace wavtool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct WavCommand {
    const char* pszName;
    const char* pszUsage;  // the arguments after the name
    int (*pRun)(const std::vector<std::string>& args);
};

int RunInfo(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);
int RunReplay(const std::vector<std::string>& args);

struct OutputOptions;

// Splits a command's arguments into its files, in order, and its options:
// "--make-stereo" where pbMakeStereo is given, else each option with its
// value through ParseOutputOption. Empty on success, else what is wrong.
std::string ParseCommandArgs(const std::vector<std::string>& args, std::vector<std::string>* pFiles,
                             OutputOptions* pOutput, bool* pbMakeStereo = nullptr);

// Writes "vocaryx-wav: <text>" to standard error.
void PrintError(const std::string& text);
// Prints the usage line of a command to standard error; returns kExitUsage.
int UsageError(const char* pszCommand, const std::string& problem);

}  // namespace wavtool
