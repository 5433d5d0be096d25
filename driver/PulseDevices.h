// The driver's two devices on a PulseAudio-compatible sound server, made
// with the server's command-line client run by argument vector (so the
// driver links no sound library): a sink "Playback through Vocaryx" that
// writes what programs play into a named pipe the driver reads, and a source
// "Record through Vocaryx" that carries the default input and that a
// recorder reads for the driver. Both are removed when the driver ends;
// ones that a killed driver of the same home left behind are removed first.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/process/Process.h"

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

    bool AddPlaybackSink(const std::string& fifoPath, std::string& errorText);
    bool AddRecordSource(std::string& errorText);
    // Starts the recorder of the record source; its output is raw 44,100 Hz
    // 16-bit stereo.
    bool StartRecorder(platform::CChildProcess& recorder, std::string& errorText) const;
    void RemoveAll();

    const std::string& SinkName() const { return m_sinkName; }
    const std::string& SourceName() const { return m_sourceName; }

private:
    void RemoveStale();
    static bool Pactl(const std::vector<std::string>& args, std::string* pOutput, std::string& errorText);

    std::string m_sinkName;
    std::string m_sourceName;
    std::vector<std::string> m_modules;  // indexes of the modules we loaded
    bool m_bCleaned = false;
};
