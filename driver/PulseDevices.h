// The driver's two devices on a PulseAudio-compatible sound server, made
// with the server's command-line client run by argument vector (so the
// driver links no sound library): a sink "Playback through Vocaryx" that
// writes what programs play into a named pipe the driver reads, and a source
// "Record through Vocaryx" that carries the default input and that a
// recorder reads for the driver; and a loopback that plays what arrives in
// the sink to a real sink, so that the user hears it. All are removed when
// the driver ends; ones that a killed driver of the same home left behind
// are removed first.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "settings/DesktopDevices.h"

// A sink as the server lists it.
using ServerSink = ServerDevice;

class CPulseDevices {
public:
    // Names carry a tag of the runtime directory, so that drivers of several
    // homes can share one server.
    explicit CPulseDevices(const std::string& runtimeDir);
    ~CPulseDevices();  // RemoveAll()
    CPulseDevices(const CPulseDevices&) = delete;
    CPulseDevices& operator=(const CPulseDevices&) = delete;

    // Whether a server answers within a few seconds.
    static bool ServerAnswers();
    // The server's name as it gives it ("PulseAudio (on PipeWire 0.3.65)"),
    // or empty when none answers.
    static std::string ServerName();
    // The server's default sink, or empty when it has none or does not answer.
    static std::string DefaultSink();
    // The server's sinks in its order (the order of the program's device list).
    static bool ListSinks(std::vector<ServerSink>& sinks, std::string& errorText);
    // The sinks (bInput false) or sources in the server's order.
    static bool ListDevices(bool bInput, std::vector<ServerDevice>& devices, std::string& errorText);

    bool AddPlaybackSink(const std::string& fifoPath, std::string& errorText);
    // Notes the server's default input as what "Record through Vocaryx"
    // carries (CaptureMaster); false with a sentence when the server has
    // none or it is one of this driver's own devices (it would record
    // itself or the driver's sink).
    bool ChooseRecordInput(std::string& errorText);
    // On a PulseAudio server: the remapped source of ChooseRecordInput's input.
    bool AddRecordSource(std::string& errorText);
    // Starts the recorder of the record source; its output is raw 44,100 Hz
    // 16-bit stereo.
    bool StartRecorder(platform::CChildProcess& recorder, std::string& errorText) const;
    // Plays what arrives in the playback sink to realSink, replacing an
    // earlier loopback. It stays on realSink whatever the defaults become,
    // and the server removes it when realSink goes.
    bool AddListener(const std::string& realSink, std::string& errorText);
    void RemoveListener();
    // Whether the server answers and still lists the playback sink.
    bool SinkPresent() const;
    // Whether the server the playback sink was made in still runs: the
    // process that listens on the server's socket is the same one (a
    // restarted server is another), and, with bAskServer or where the
    // server is not on a local socket, the server still lists the sink.
    bool ServerStillThere(bool bAskServer) const;
    // Whether the loopback that AddListener made is still loaded.
    bool ListenerLoaded();
    void RemoveAll();
    // The server went away with the modules: forget them without unloading.
    void Forget() {
        m_modules.clear();
        m_listener.clear();
    }

    const std::string& SinkName() const { return m_sinkName; }
    const std::string& SourceName() const { return m_sourceName; }
    // What the record source records (the default input when it was made),
    // or empty without one.
    const std::string& CaptureMaster() const { return m_captureMaster; }

private:
    friend class CClientServerDefaults;
    void RemoveStale();
    static bool Pactl(const std::vector<std::string>& args, std::string* pOutput, std::string& errorText);

    std::string m_sinkName;
    std::string m_sourceName;
    std::string m_captureMaster;
    std::vector<std::string> m_modules;  // indexes of the modules we loaded
    std::string m_listener;              // index of the loopback, or empty
    bool m_bCleaned = false;
    std::string m_serverSocket;  // where the server listens, when on a local socket
    int m_nServerProcess = 0;    // the process listening there when the sink was made; 0 unknown
};

// The server's defaults through its command-line client, for putting the
// user's devices back (settings/DesktopDevices.h).
class CClientServerDefaults final : public IServerDefaultsAccess {
public:
    bool ListDevices(bool bInput, std::vector<ServerDevice>* pDevices) override;
    bool GetDefaults(std::string* pSink, std::string* pSource) override;
    bool SetDefault(bool bInput, const std::string& strName) override;
};
