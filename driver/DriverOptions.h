// The driver's command line: what it runs and where its sound comes from.
#pragma once

#include <string>
#include <vector>

struct SourceSpec {
    enum class Kind { Default, Pulse, Tone, File, None };
    Kind kind = Kind::Default;
    double dHz = 0;    // Tone
    std::string path;  // File
};

struct DriverOptions {
    enum class Command { Run, Status, Stop };
    Command command = Command::Run;
    SourceSpec played;
    SourceSpec captured;
};

// Parses the arguments after the program name. False with a sentence in
// errorText for a command line that is not understood (exit status 2).
bool ParseDriverOptions(const std::vector<std::string>& args, DriverOptions& options, std::string& errorText);

// "pulse", "tone[:HZ]", "file:PATH", and "none" when bAllowNone.
bool ParseSourceSpec(const std::string& text, bool bAllowNone, double dDefaultHz, SourceSpec& spec);

inline constexpr const char* kDriverUsage =
    "usage: vocaryx-driver [--source pulse|tone[:HZ]|file:PATH] [--capture pulse|tone[:HZ]|file:PATH|none]\n"
    "       vocaryx-driver status\n"
    "       vocaryx-driver stop\n";
