#include "driver/PulseDevices.h"

#include <cstdio>
#include <functional>
#include <sstream>

#include "contract/DriverMessages.h"

namespace {

constexpr int kPactlTimeoutMs = 5000;

std::string Trim(const std::string& text) {
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

CPulseDevices::CPulseDevices(const std::string& runtimeDir) {
    char tag[17];
    std::snprintf(tag, sizeof tag, "%08zx", std::hash<std::string>{}(runtimeDir) & 0xFFFFFFFFu);
    m_sinkName = std::string("vocaryx_playback.") + tag;
    m_sourceName = std::string("vocaryx_record.") + tag;
}

CPulseDevices::~CPulseDevices() { RemoveAll(); }

bool CPulseDevices::Pactl(const std::vector<std::string>& args, std::string* pOutput, std::string& errorText) {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    int nExit = 0;
    std::string errors;
    if (!platform::RunProcess(argv, kPactlTimeoutMs, nExit, pOutput, &errors, errorText)) return false;
    if (nExit != 0) {
        errorText = "pactl " + (args.empty() ? std::string() : args[0] + " ") + "failed: " +
                    (Trim(errors).empty() ? "exit status " + std::to_string(nExit) : Trim(errors)) + ".";
        return false;
    }
    return true;
}

bool CPulseDevices::ServerAnswers() {
    std::string errorText;
    return Pactl({"info"}, nullptr, errorText);
}

void CPulseDevices::RemoveStale() {
    if (m_bCleaned) return;
    m_bCleaned = true;
    std::string output, errorText;
    if (!Pactl({"list", "short", "modules"}, &output, errorText)) return;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("=" + m_sinkName) == std::string::npos && line.find("=" + m_sourceName) == std::string::npos)
            continue;
        const std::string index = line.substr(0, line.find('\t'));
        Pactl({"unload-module", index}, nullptr, errorText);
    }
}

bool CPulseDevices::AddPlaybackSink(const std::string& fifoPath, std::string& errorText) {
    RemoveStale();
    std::string index;
    if (!Pactl({"load-module", "module-pipe-sink", "file=" + fifoPath, "sink_name=" + m_sinkName, "format=s16le",
                "rate=44100", "channels=2",
                std::string("sink_properties=\"device.description='") + kDriverOutputDeviceName + "'\""},
               &index, errorText)) {
        errorText = "Cannot add the sink \"" + std::string(kDriverOutputDeviceName) + "\": " + errorText;
        return false;
    }
    m_modules.push_back(Trim(index));
    return true;
}

bool CPulseDevices::AddRecordSource(std::string& errorText) {
    RemoveStale();
    std::string info;
    if (!Pactl({"info"}, &info, errorText)) return false;
    std::string master;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Default Source:", 0) == 0) master = Trim(line.substr(15));
    }
    if (master.empty() || master == "@DEFAULT_SOURCE@") {
        errorText = "The sound server has no default input to record through \"" +
                    std::string(kDriverInputDeviceName) + "\".";
        return false;
    }
    std::string index;
    if (!Pactl({"load-module", "module-remap-source", "master=" + master, "source_name=" + m_sourceName,
                std::string("source_properties=\"device.description='") + kDriverInputDeviceName + "'\""},
               &index, errorText)) {
        errorText = "Cannot add the source \"" + std::string(kDriverInputDeviceName) + "\": " + errorText;
        return false;
    }
    m_modules.push_back(Trim(index));
    return true;
}

bool CPulseDevices::StartRecorder(platform::CChildProcess& recorder, std::string& errorText) const {
    return recorder.Start({"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=50",
                           "-d", m_sourceName},
                          true, errorText);
}

void CPulseDevices::RemoveAll() {
    std::string errorText;
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) Pactl({"unload-module", *it}, nullptr, errorText);
    m_modules.clear();
}
