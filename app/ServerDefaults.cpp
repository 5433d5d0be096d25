#include "app/ServerDefaults.h"

#include <vector>

#include "contract/DriverMessages.h"
#include "platform/pulse/PulseDefaults.h"
#include "platform/pulse/PulseDeviceDiscovery.h"
#include "settings/RegCache.h"

namespace {

// The server's name of the device described so, or empty. A monitor of a
// sink is never the driver's source.
std::string FindByDescription(const std::vector<platform::PulseDevice>& devices, const std::string& strDescription) {
    for (const platform::PulseDevice& device : devices) {
        if (device.strDescription == strDescription) return device.strName;
    }
    return {};
}

bool Listed(const std::vector<platform::PulseDevice>& devices, const std::string& strName) {
    for (const platform::PulseDevice& device : devices) {
        if (device.strName == strName) return true;
    }
    return false;
}

}  // namespace

void CServerDefaults::Switch(bool bInput, bool bToDriver) {
    std::vector<platform::PulseDevice> devices;
    if (!platform::ListPulseDevices(bInput, &devices)) return;  // no server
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
        if (!platform::GetPulseDefaults(&strSink, &strSource)) return;
        const std::string& strCurrent = bInput ? strSource : strSink;
        if (strCurrent == strDriver) return;
        // Saved by an earlier run that never switched back: those are the
        // user's, the present default may be anything since.
        if (!bSaved && !strCurrent.empty()) {
            saved.Set(pszValue, REG_SZ, 0, strCurrent);
            saved.Flush();
            if (saved.TakeError()) return;  // not safely kept: leave the user's default alone
        }
        platform::SetPulseDefault(bInput, strDriver);
        return;
    }

    if (!bSaved) return;
    // A device that has gone since cannot be put back: forgotten as done.
    if (Listed(devices, value.strText) && !platform::SetPulseDefault(bInput, value.strText)) return;
    saved.Delete(pszValue);
    saved.Flush();
}
