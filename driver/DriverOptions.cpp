/*
 * Turns the driver's command-line words into DriverOptions: a lone status or stop chooses that
 * command, and anything else is read as pairs of an option and its value. Each value goes to
 * ParseSourceSpec or ParseListenSpec, which reset their spec first, so a refused value leaves
 * nothing of an earlier one.
 */
#include "driver/DriverOptions.h"

#include <cstdlib>

bool ParseSourceSpec(const std::string& text, bool bAllowNone, double dDefaultHz, SourceSpec& spec) {
    spec = SourceSpec{};
    if (text == "pulse") {
        spec.kind = SourceSpec::Kind::Pulse;
        return true;
    }
    if (text == "none" && bAllowNone) {
        spec.kind = SourceSpec::Kind::None;
        return true;
    }
    if (text == "tone" || text.rfind("tone:", 0) == 0) {
        spec.kind = SourceSpec::Kind::Tone;
        spec.dHz = dDefaultHz;
        // Only the "tone:" form is longer than four characters, so bare "tone" keeps dDefaultHz.
        // "tone:880" gives 880 Hz, while "tone:", "tone:880x", "tone:0" and "tone:30000" are
        // refused, and the negated test also refuses NaN.
        if (text.size() > 4) {
            const std::string number = text.substr(5);
            char* pEnd = nullptr;
            spec.dHz = std::strtod(number.c_str(), &pEnd);
            // Up to the Nyquist frequency of the generated stream.
            if (number.empty() || *pEnd != '\0' || !(spec.dHz > 0) || spec.dHz > 22050) return false;
        }
        return true;
    }
    // The size check refuses "file:" with no path.
    if (text.rfind("file:", 0) == 0 && text.size() > 5) {
        spec.kind = SourceSpec::Kind::File;
        spec.path = text.substr(5);
        return true;
    }
    return false;
}

bool ParseListenSpec(const std::string& text, ListenSpec& spec) {
    spec = ListenSpec{};
    // Default keeps the default kind, so the driver chooses the real sink itself.
    if (text == "default") return true;
    if (text == "none") {
        spec.kind = ListenSpec::Kind::None;
        return true;
    }
    // A server's name: no blanks, nothing the server would read as an
    // argument of its own, and not an option the user mistyped.
    if (text.empty() || text[0] == '-' || text.find_first_of(" \t\r\n\"'=") != std::string::npos) return false;
    spec.kind = ListenSpec::Kind::Sink;
    spec.sink = text;
    return true;
}

bool ParseDriverOptions(const std::vector<std::string>& args, DriverOptions& options, std::string& errorText) {
    options = DriverOptions{};
    // status and stop count only as the whole command line; beside other words they fail as
    // unknown arguments.
    if (args.size() == 1 && (args[0] == "status" || args[0] == "stop")) {
        options.command = args[0] == "status" ? DriverOptions::Command::Status : DriverOptions::Command::Stop;
        return true;
    }
    bool bSource = false;
    bool bCapture = false;
    bool bListen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool bIsSource = arg == "--source";
        const bool bIsListen = arg == "--listen";
        if (!bIsSource && !bIsListen && arg != "--capture") {
            errorText = "Unknown argument \"" + arg + "\".";
            return false;
        }
        // Each option may appear once; the last test stands for --capture.
        if ((bIsSource && bSource) || (bIsListen && bListen) || (!bIsSource && !bIsListen && bCapture)) {
            errorText = arg + " is given twice.";
            return false;
        }
        if (i + 1 == args.size()) {
            errorText = arg + (bIsListen ? " needs none, default or a sink." : " needs a source.");
            return false;
        }
        const std::string& value = args[++i];
        if (bIsListen) {
            if (!ParseListenSpec(value, options.listen)) {
                errorText = "\"" + value + "\" is not a sink for --listen.";
                return false;
            }
            bListen = true;
            continue;
        }
        SourceSpec& spec = bIsSource ? options.played : options.captured;
        // Only --capture accepts none, and a bare tone means 440 Hz for played and 1000 Hz for
        // captured sound.
        if (!ParseSourceSpec(value, !bIsSource, bIsSource ? 440.0 : 1000.0, spec)) {
            errorText = "\"" + value + "\" is not a source for " + arg + ".";
            return false;
        }
        (bIsSource ? bSource : bCapture) = true;
    }
    return true;
}
