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
        if (text.size() > 4) {
            const std::string number = text.substr(5);
            char* pEnd = nullptr;
            spec.dHz = std::strtod(number.c_str(), &pEnd);
            // Up to the Nyquist frequency of the generated stream.
            if (number.empty() || *pEnd != '\0' || !(spec.dHz > 0) || spec.dHz > 22050) return false;
        }
        return true;
    }
    if (text.rfind("file:", 0) == 0 && text.size() > 5) {
        spec.kind = SourceSpec::Kind::File;
        spec.path = text.substr(5);
        return true;
    }
    return false;
}

bool ParseDriverOptions(const std::vector<std::string>& args, DriverOptions& options, std::string& errorText) {
    options = DriverOptions{};
    if (args.size() == 1 && (args[0] == "status" || args[0] == "stop")) {
        options.command = args[0] == "status" ? DriverOptions::Command::Status : DriverOptions::Command::Stop;
        return true;
    }
    bool bSource = false;
    bool bCapture = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool bIsSource = arg == "--source";
        if (!bIsSource && arg != "--capture") {
            errorText = "Unknown argument \"" + arg + "\".";
            return false;
        }
        if ((bIsSource && bSource) || (!bIsSource && bCapture)) {
            errorText = arg + " is given twice.";
            return false;
        }
        if (i + 1 == args.size()) {
            errorText = arg + " needs a source.";
            return false;
        }
        const std::string& value = args[++i];
        SourceSpec& spec = bIsSource ? options.played : options.captured;
        if (!ParseSourceSpec(value, !bIsSource, bIsSource ? 440.0 : 1000.0, spec)) {
            errorText = "\"" + value + "\" is not a source for " + arg + ".";
            return false;
        }
        (bIsSource ? bSource : bCapture) = true;
    }
    return true;
}
