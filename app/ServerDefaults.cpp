/*
 * Adapts the platform's sound-server calls to the defaults interface, copying each listed device's
 * name and description into the program's own records.
 */
#include "app/ServerDefaults.h"

#include "platform/pulse/PulseDefaults.h"
#include "platform/pulse/PulseDeviceDiscovery.h"

bool CLibraryServerDefaults::ListDevices(bool bInput, std::vector<ServerDevice>* pDevices) {
    std::vector<platform::PulseDevice> devices;
    // When listing fails, the caller's list is left as it was; it is cleared only after the
    // listing succeeded.
    if (!platform::ListPulseDevices(bInput, &devices)) return false;
    pDevices->clear();
    for (const platform::PulseDevice& device : devices) pDevices->push_back({device.strName, device.strDescription});
    return true;
}

bool CLibraryServerDefaults::GetDefaults(std::string* pSink, std::string* pSource) {
    return platform::GetPulseDefaults(pSink, pSource);
}

bool CLibraryServerDefaults::SetDefault(bool bInput, const std::string& strName) {
    return platform::SetPulseDefault(bInput, strName);
}
