#include "settings/DesktopDevices.h"

#include "contract/DriverMessages.h"
#include "contract/RegistryNames.h"
#include "settings/Settings.h"

namespace {

// The server's name of the device described so, or empty. A monitor of a
// sink is never the driver's source.
std::string FindByDescription(const std::vector<ServerDevice>& devices, const std::string& strDescription) {
    for (const ServerDevice& device : devices) {
        if (device.strDescription == strDescription) return device.strName;
    }
    return {};
}

bool Listed(const std::vector<ServerDevice>& devices, const std::string& strName) {
    for (const ServerDevice& device : devices) {
        if (device.strName == strName) return true;
    }
    return false;
}

}  // namespace

void CServerDefaults::Switch(bool bInput, bool bToDriver) {
    std::vector<ServerDevice> devices;
    if (!m_server.ListDevices(bInput, &devices)) return;  // no server
    const char* pszValue = bInput ? kSavedSourceValue : kSavedSinkValue;
    CRegCache saved;
    saved.Open(HKEY_CURRENT_USER, kSavedDesktopKey, FALSE, FALSE);
    if (saved.TakeError()) return;
    RegValue value;
    const bool bSaved = saved.Get(pszValue, &value) != nullptr && value.nType == REG_SZ;

    if (bToDriver) {
        const std::string strDriver =
            FindByDescription(devices, bInput ? kDriverInputDeviceName : kDriverOutputDeviceName);
        if (strDriver.empty()) return;
        std::string strSink, strSource;
        if (!m_server.GetDefaults(&strSink, &strSource)) return;
        const std::string& strCurrent = bInput ? strSource : strSink;
        if (strCurrent == strDriver) return;
        // Saved by an earlier run that never switched back: those are the
        // user's, the present default may be anything since.
        if (!bSaved && !strCurrent.empty()) {
            saved.Set(pszValue, REG_SZ, 0, strCurrent);
            saved.Flush();
            if (saved.TakeError()) return;  // not safely kept: leave the user's default alone
        }
        m_server.SetDefault(bInput, strDriver);
        return;
    }

    if (!bSaved) return;
    // A device that has gone since cannot be put back: forgotten as done.
    if (Listed(devices, value.strText) && !m_server.SetDefault(bInput, value.strText)) return;
    saved.Delete(pszValue);
    saved.Flush();
}

void WritePreferredDevices(IServerDefaultsAccess& server, const std::string& playback, const std::string& recording,
                           bool bPreferredOnly) {
    {
        // The lock is held from the read to the write-back, so that no other
        // instance changes the key in between.
        CRegCache mapper;
        mapper.Open(HKEY_CURRENT_USER, kSoundMapperKey, FALSE, TRUE);
        mapper.Set(kPlaybackValue, REG_SZ, 0, playback);
        if (mapper.Get(kUserPlaybackValue)) mapper.Set(kUserPlaybackValue, REG_SZ, 0, playback);
        mapper.Set(kRecordValue, REG_SZ, 0, recording);
        if (mapper.Get(kUserRecordValue)) mapper.Set(kUserRecordValue, REG_SZ, 0, recording);
        mapper.Set(kPreferredOnlyValue, REG_DWORD, bPreferredOnly ? 1 : 0, {});
        mapper.Flush();
    }
    CServerDefaults defaults(server);
    defaults.Switch(false, playback == kDriverOutputDeviceName);
    defaults.Switch(true, recording == kDriverInputDeviceName);
}

bool DevicesToRestore(CRegCache& machineKey, CRegCache& userKey, std::string* pPlayback, std::string* pRecording,
                      bool* pbPreferredOnly) {
    userKey.Reload();
    CSettings stored(machineKey, userKey);
    stored.Load();
    if (stored.strDrvAutoSw != "1") return false;
    *pPlayback = stored.strRealDevice;
    *pRecording = stored.strRealDevIn;
    *pbPreferredOnly = stored.strDrvUsePrfr == "1";
    return true;
}
