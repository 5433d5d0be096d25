// What the driver uses of the program's settings, read under the registry
// semaphore at start and whenever the program says its settings changed
// (code 2):
// - the driver trace file in force (RMPFileName under the local machine's
//   product key). While it names a file, the driver appends a line there for
//   each change of the recording request;
// - where the user hears sound: the real playback device (RealDevice, a
//   wave-device name) and the user's default sink that the program saved
//   while it has switched the defaults to the driver (SavedDesktop "Sink").
//
// Main thread only.
#pragma once

#include <string>

#include "driver/SharedChannel.h"
#include "platform/base/Handle.h"

class CDriverSettings {
public:
    CDriverSettings() = default;
    ~CDriverSettings();
    CDriverSettings(const CDriverSettings&) = delete;
    CDriverSettings& operator=(const CDriverSettings&) = delete;

    // Reads the settings again; on a failure the last values stay. True
    // when the real playback device or the saved default sink changed.
    bool Reload();
    const std::string& TraceFile() const { return m_traceFile; }
    const std::string& RealDevice() const { return m_realDevice; }
    const std::string& SavedSink() const { return m_savedSink; }
    void TraceRequest(const DriverRequest& request);

    // At the driver's start: where the user has no preferred devices yet
    // (neither "Playback" nor "Record" of the Sound Mapper key), makes the
    // driver's two the preferred ones, both or neither, as installing a
    // sound device does; a choice of the user's, even of one device, is
    // left alone. True when it chose them.
    bool PreferDriverDevicesIfNoneChosen();
    void Trace(const std::string& line);

private:
    // Makes the registry semaphore on first use.
    bool OpenRegistrySemaphore();

    HANDLE m_hRegistrySemaphore = nullptr;
    std::string m_traceFile;
    std::string m_realDevice;
    std::string m_savedSink;
    DriverRequest m_lastTraced;
};
