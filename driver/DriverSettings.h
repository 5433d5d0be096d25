// What the driver uses of the program's settings: the driver trace file in
// force (RMPFileName under the local machine's product key), read under the
// registry semaphore at start and whenever the program says its settings
// changed (code 2). While it names a file, the driver appends a line there
// for each change of the recording request.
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

    // Reads the settings again; on a failure the last values stay.
    void Reload();
    const std::string& TraceFile() const { return m_traceFile; }
    void TraceRequest(const DriverRequest& request);
    void Trace(const std::string& line);

private:
    HANDLE m_hRegistrySemaphore = nullptr;
    std::string m_traceFile;
    DriverRequest m_lastTraced;
};
