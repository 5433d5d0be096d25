/*
 * Manages the driver's devices on a PulseAudio-compatible server by running its client pactl in
 * the C locale and parsing the plain-text output. Each module the driver loads is kept by index,
 * the loopback separately in m_listener. RemoveAll, also run by the destructor, unloads them
 * newest first. Before the first sink or source is added, RemoveStale unloads modules whose
 * arguments name this driver's sink or source, left by a run with the same tag.
 * CClientServerDefaults reuses the same Pactl and ListDevices to read and set the user's defaults.
 */
#include "driver/PulseDevices.h"

#include <cstdio>
#include <functional>
#include <sstream>

#include "contract/DriverMessages.h"
#include "platform/process/SocketPeer.h"

namespace {

// Each pactl run gets this much time, so a server that hangs makes a call fail instead of blocking
// the main thread.
constexpr int kPactlTimeoutMs = 5000;
// The loopback's buffer. The driver reads its pipe a tenth of a second at a
// time, so the sink's monitor comes in bursts of that size; less than this
// and the loopback runs dry between bursts.
constexpr int kListenLatencyMs = 100;

// Text that is only whitespace gives an empty string. For example, "  42\n" gives "42".
std::string Trim(const std::string& text) {
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

// Whether a short list (index, name, ...) names name.
bool ListsName(const std::string& list, const std::string& name) {
    // Each line's second whitespace-separated field is compared whole. For example, in
    // "3\tsinkA\tmodule..." the field is "sinkA", so a name that is only a prefix of it does not
    // match.
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, listed;
        fields >> index >> listed;
        if (listed == name) return true;
    }
    return false;
}

}  // namespace

CPulseDevices::CPulseDevices(const std::string& runtimeDir) {
    char tag[17];
    // The low 32 bits of the hash, as 8 hex digits, tie both names to the runtime directory. tag's
    // 17 bytes hold those digits and the terminator.
    std::snprintf(tag, sizeof tag, "%08zx", std::hash<std::string>{}(runtimeDir) & 0xFFFFFFFFu);
    m_sinkName = std::string("vocaryx_playback.") + tag;
    m_sourceName = std::string("vocaryx_record.") + tag;
}

CPulseDevices::~CPulseDevices() { RemoveAll(); }

bool CPulseDevices::Pactl(const std::vector<std::string>& args, std::string* pOutput, std::string& errorText) {
    // The client's texts in the untranslated form that is parsed here.
    std::vector<std::string> argv{"env", "LC_ALL=C", "pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    int nExit = 0;
    std::string errors;
    // When pactl cannot be run or does not finish, RunProcess has already written errorText.
    if (!platform::RunProcess(argv, kPactlTimeoutMs, nExit, pOutput, &errors, errorText)) return false;
    if (nExit != 0) {
        // For example, "pactl load-module failed: exit status 1." when stderr was empty; otherwise
        // the trimmed stderr takes the place of the exit status.
        errorText = "pactl " + (args.empty() ? std::string() : args[0] + " ") + "failed: " +
                    (Trim(errors).empty() ? "exit status " + std::to_string(nExit) : Trim(errors)) + ".";
        return false;
    }
    return true;
}

bool CPulseDevices::ServerAnswers() {
    std::string errorText;
    // Any successful run of "info" counts as an answer.
    return Pactl({"info"}, nullptr, errorText);
}

std::string CPulseDevices::ServerName() {
    std::string output, errorText;
    if (!Pactl({"info"}, &output, errorText)) return {};
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // "Server Name:" is 12 characters; the rest of the line, trimmed, is the name.
        if (line.rfind("Server Name:", 0) == 0) return Trim(line.substr(12));
    }
    return {};
}

std::string CPulseDevices::DefaultSink() {
    std::string output, errorText;
    if (!Pactl({"get-default-sink"}, &output, errorText)) return {};
    output = Trim(output);
    // "(null)" and the unexpanded placeholder both mean the server has no default sink.
    return output == "(null)" || output == "@DEFAULT_SINK@" ? std::string() : output;
}

bool CPulseDevices::ListSinks(std::vector<ServerSink>& sinks, std::string& errorText) {
    return ListDevices(false, sinks, errorText);
}

bool CPulseDevices::ListDevices(bool bInput, std::vector<ServerDevice>& devices, std::string& errorText) {
    devices.clear();
    std::string output;
    if (!Pactl({"list", bInput ? "sources" : "sinks"}, &output, errorText)) return false;
    const std::string head = bInput ? "Source #" : "Sink #";
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Property lines in the long listing are indented, so they are trimmed before the prefixes
        // are compared.
        line = Trim(line);
        // Each "Sink #" or "Source #" header starts a new entry. Lines before the first header are
        // skipped, and an entry without a Name line keeps an empty name.
        if (line.rfind(head, 0) == 0) devices.emplace_back();
        if (devices.empty()) continue;
        if (line.rfind("Name: ", 0) == 0) devices.back().strName = line.substr(6);
        if (line.rfind("Description: ", 0) == 0) devices.back().strDescription = line.substr(13);
    }
    return true;
}

bool CClientServerDefaults::ListDevices(bool bInput, std::vector<ServerDevice>* pDevices) {
    std::string errorText;
    return CPulseDevices::ListDevices(bInput, *pDevices, errorText);
}

bool CClientServerDefaults::GetDefaults(std::string* pSink, std::string* pSource) {
    std::string sink, source, errorText;
    // *pSink and *pSource are written only when both queries succeed.
    if (!CPulseDevices::Pactl({"get-default-sink"}, &sink, errorText) ||
        !CPulseDevices::Pactl({"get-default-source"}, &source, errorText))
        return false;
    *pSink = Trim(sink);
    *pSource = Trim(source);
    return true;
}

bool CClientServerDefaults::SetDefault(bool bInput, const std::string& strName) {
    std::string errorText;
    return CPulseDevices::Pactl({bInput ? "set-default-source" : "set-default-sink", strName}, nullptr, errorText);
}

void CPulseDevices::RemoveStale() {
    // Only the first call per object does the work, even when the listing below fails.
    if (m_bCleaned) return;
    m_bCleaned = true;
    std::string output, errorText;
    if (!Pactl({"list", "short", "modules"}, &output, errorText)) return;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Searching for "=name" also finds the loopback, whose argument "source=<sink>.monitor"
        // contains the sink name.
        if (line.find("=" + m_sinkName) == std::string::npos && line.find("=" + m_sourceName) == std::string::npos)
            continue;
        // The module index is the first tab-separated field. Unload failures are ignored.
        const std::string index = line.substr(0, line.find('\t'));
        Pactl({"unload-module", index}, nullptr, errorText);
    }
}

bool CPulseDevices::AddPlaybackSink(const std::string& fifoPath, std::string& errorText) {
    RemoveStale();
    std::string index;
    // The inner quotes are for the server's module-argument parser, since no shell is involved;
    // they keep the description's spaces inside one property.
    if (!Pactl({"load-module", "module-pipe-sink", "file=" + fifoPath, "sink_name=" + m_sinkName, "format=s16le",
                "rate=44100", "channels=2",
                std::string("sink_properties=\"device.description='") + kDriverOutputDeviceName + "'\""},
               &index, errorText)) {
        errorText = "Cannot add the sink \"" + std::string(kDriverOutputDeviceName) + "\": " + errorText;
        return false;
    }
    // On success, load-module prints the new module's index, which RemoveAll later unloads.
    m_modules.push_back(Trim(index));
    m_serverSocket = platform::PulseServerSocketPath();
    // The socket and its listening process are kept for ServerStillThere; a process of 0 means it
    // is unknown.
    m_nServerProcess = platform::ProcessListeningAt(m_serverSocket);
    return true;
}

bool CPulseDevices::ChooseRecordInput(std::string& errorText) {
    RemoveStale();
    // Cleared first, so a failure leaves CaptureMaster empty.
    m_captureMaster.clear();
    std::string info;
    if (!Pactl({"info"}, &info, errorText)) return false;
    std::string master;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        // "Default Source:" is 15 characters. If more than one such line came, the last would win.
        if (line.rfind("Default Source:", 0) == 0) master = Trim(line.substr(15));
    }
    if (master.empty() || master == "@DEFAULT_SOURCE@") {
        errorText = "The sound server has no default input to record through \"" +
                    std::string(kDriverInputDeviceName) + "\".";
        return false;
    }
    // Recording the driver's own source, or its sink's monitor, would feed the driver its own
    // sound.
    if (master == m_sourceName || master == m_sinkName + ".monitor") {
        errorText = "The sound server's default input is the driver's own \"" + master + "\"; \"" +
                    std::string(kDriverInputDeviceName) + "\" does not record it.";
        return false;
    }
    // A server without devices names a default that it does not list.
    std::string sources;
    if (!Pactl({"list", "short", "sources"}, &sources, errorText)) return false;
    if (!ListsName(sources, master)) {
        errorText = "The sound server's default input \"" + master + "\" is not among its sources.";
        return false;
    }
    m_captureMaster = master;
    return true;
}

bool CPulseDevices::AddRecordSource(std::string& errorText) {
    if (!ChooseRecordInput(errorText)) return false;
    std::string index;
    if (!Pactl({"load-module", "module-remap-source", "master=" + m_captureMaster, "source_name=" + m_sourceName,
                std::string("source_properties=\"device.description='") + kDriverInputDeviceName + "'\""},
               &index, errorText)) {
        errorText = "Cannot add the source \"" + std::string(kDriverInputDeviceName) + "\": " + errorText;
        // Cleared so that CaptureMaster does not name the input of a source that was never made.
        m_captureMaster.clear();
        return false;
    }
    m_modules.push_back(Trim(index));
    return true;
}

bool CPulseDevices::StartRecorder(platform::CChildProcess& recorder, std::string& errorText) const {
    // The recorder's format matches the playback sink's: s16le, 44100 Hz, two channels.
    return recorder.Start({"parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=50",
                           "-d", m_sourceName},
                          true, errorText);
}

bool CPulseDevices::AddListener(const std::string& realSink, std::string& errorText) {
    RemoveListener();
    // Neither end may move with the defaults: the program makes the driver's
    // own sink the default. Its arguments name the sink, so RemoveStale
    // finds it after a kill.
    std::string index;
    if (!Pactl({"load-module", "module-loopback", "source=" + m_sinkName + ".monitor", "sink=" + realSink,
                "latency_msec=" + std::to_string(kListenLatencyMs), "source_dont_move=true", "sink_dont_move=true"},
               &index, errorText))
        return false;
    m_listener = Trim(index);
    return true;
}

void CPulseDevices::RemoveListener() {
    if (m_listener.empty()) return;
    std::string errorText;
    // The unload result is ignored, and the index is forgotten either way.
    Pactl({"unload-module", m_listener}, nullptr, errorText);
    m_listener.clear();
}

bool CPulseDevices::SinkPresent() const {
    std::string output, errorText;
    // False both when pactl fails and when the sink is not listed.
    return Pactl({"list", "short", "sinks"}, &output, errorText) && ListsName(output, m_sinkName);
}

bool CPulseDevices::ServerStillThere(bool bAskServer) const {
    // A connection and the peer's credentials cost a few microseconds; a
    // run of the server's client costs milliseconds of CPU.
    if (m_nServerProcess != 0) {
        // Any answer other than the recorded process means another server, or none, now owns the
        // socket.
        if (platform::ProcessListeningAt(m_serverSocket) != m_nServerProcess) return false;
        if (!bAskServer) return true;
    }
    // Reached with bAskServer, or when the process was unknown at sink creation; this costs a
    // pactl run.
    return SinkPresent();
}

bool CPulseDevices::ListenerLoaded() {
    if (m_listener.empty()) return false;
    std::string output, errorText;
    if (!Pactl({"list", "short", "modules"}, &output, errorText)) return false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Only the first field, the module index, is compared, so an index that appears elsewhere
        // in a line does not match.
        if (line.substr(0, line.find('\t')) == m_listener) return true;
    }
    return false;
}

void CPulseDevices::RemoveAll() {
    RemoveListener();
    std::string errorText;
    // Unloads in reverse load order and ignores errors. The list is cleared even when unloads
    // fail.
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) Pactl({"unload-module", *it}, nullptr, errorText);
    m_modules.clear();
}
