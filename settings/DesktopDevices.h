// The desktop's preferred devices as the program switches them to the driver
// and back: the Sound Mapper key's values and, where a sound server runs,
// the server's default sink and source. Switching to the driver saves the
// user's defaults in the registry (SavedDesktop: "Sink", "Source") before
// changing them, so that a crash cannot lose them; switching back puts them
// back and forgets them. The program ends its last instance with this, and
// the driver does the same for a last instance that was killed. The server
// is reached through IServerDefaultsAccess: the program uses the sound
// library, the driver (which links none) the server's command-line client.
// Main thread only; never called while the registry semaphore is held.
#pragma once

#include <string>
#include <vector>

#include "settings/RegCache.h"

// Sound Mapper values besides "Playback" and "Record".
inline constexpr const char* kUserPlaybackValue = "UserPlayback";
inline constexpr const char* kUserRecordValue = "UserRecord";
inline constexpr const char* kPreferredOnlyValue = "PreferredOnly";

struct ServerDevice {
    std::string strName;         // the server's name
    std::string strDescription;  // what users see
};

class IServerDefaultsAccess {
public:
    virtual ~IServerDefaultsAccess() = default;
    // The sinks (bInput false) or sources; false when no server answers.
    virtual bool ListDevices(bool bInput, std::vector<ServerDevice>* pDevices) = 0;
    virtual bool GetDefaults(std::string* pSink, std::string* pSource) = 0;
    // False when no server answers or it refuses (no such device).
    virtual bool SetDefault(bool bInput, const std::string& strName) = 0;
};

class CServerDefaults {
public:
    explicit CServerDefaults(IServerDefaultsAccess& server) : m_server(server) {}
    // bInput false: the sink, true: the source. bToDriver: make the
    // driver's device the default; otherwise put the user's back. Without a
    // server, or without the driver's sink or source on it, nothing changes.
    void Switch(bool bInput, bool bToDriver);

private:
    IServerDefaultsAccess& m_server;
};

// Writes the Sound Mapper key's preferred devices and switches the server's
// defaults to the driver's devices or back to the user's saved ones.
void WritePreferredDevices(IServerDefaultsAccess& server, const std::string& playback, const std::string& recording,
                           bool bPreferredOnly);

// What the last instance to end puts back, read afresh (another instance
// may have changed the settings): with DrvAutoSw 1, the real devices; false
// when the program does not switch the devices.
bool DevicesToRestore(CRegCache& machineKey, CRegCache& userKey, std::string* pPlayback, std::string* pRecording,
                      bool* pbPreferredOnly);
