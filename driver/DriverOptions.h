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

// Where the sound played into the server's sink is also heard.
struct ListenSpec {
    enum class Kind { Default, None, Sink };
    Kind kind = Kind::Default;  // Default: the user's real output, chosen by the driver
    std::string sink;           // Sink: the server's name of the sink
};

struct DriverOptions {
    enum class Command { Run, Status, Stop };
    Command command = Command::Run;
    SourceSpec played;
    SourceSpec captured;
    ListenSpec listen;
};

// Parses the arguments after the program name. False with a sentence in
// errorText for a command line that is not understood (exit status 2).
bool ParseDriverOptions(const std::vector<std::string>& args, DriverOptions& options, std::string& errorText);

// "none", "default" or the server's name of a sink.
bool ParseListenSpec(const std::string& text, ListenSpec& spec);

// "pulse", "tone[:HZ]", "file:PATH", and "none" when bAllowNone.
bool ParseSourceSpec(const std::string& text, bool bAllowNone, double dDefaultHz, SourceSpec& spec);

inline constexpr const char* kDriverUsage =
    "usage: vocaryx-driver [--source pulse|tone[:HZ]|file:PATH] [--capture pulse|tone[:HZ]|file:PATH|none]\n"
    "                      [--listen none|default|SINK]\n"
    "       vocaryx-driver status\n"
    "       vocaryx-driver stop\n"
    "       vocaryx-driver --help | --version\n";
