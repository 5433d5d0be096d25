// Building the device list: unique names, and the vocaryx-driver's two
// wave devices. The driver is
// running when its work window answers the identification; its devices are
// then listed exactly once, with the driver's version, whether the sound
// server already shows them (its sink and source) or not.
#include <algorithm>
#include <mutex>

#include "platform/audio/WaveBackend.h"
#include "platform/loop/Window.h"

namespace platform {

namespace {

// A driver that does not answer within this time is taken as not running.
constexpr UINT kIdentifyTimeoutMs = 500;

std::mutex g_mutex;
DriverIdentity g_identity;

DriverIdentity Identity() {
    std::lock_guard lock(g_mutex);
    return g_identity;
}

bool AskDriver(const DriverIdentity& identity) {
    if (identity.strWindowClass.empty()) return false;
    const HWND hwnd = FindWindow(identity.strWindowClass.c_str(), nullptr);
    if (!hwnd) return false;
    const UINT uMsg = RegisterWindowMessage(identity.strMessage.c_str());
    if (!uMsg) return false;
    DWORD_PTR dwResult = 0;
    if (!SendMessageTimeout(hwnd, uMsg, identity.wIdentify, 0, SMTO_ABORTIFHUNG, kIdentifyTimeoutMs, &dwResult)) {
        return false;
    }
    return std::find(identity.answers.begin(), identity.answers.end(), dwResult) != identity.answers.end();
}

}  // namespace

void AddDevice(std::vector<WaveDeviceInfo>& devices, const std::string& strName, const std::string& strOpen) {
    auto listed = [&devices](const std::string& strCandidate) {
        return std::any_of(devices.begin(), devices.end(),
                           [&](const WaveDeviceInfo& device) { return device.strName == strCandidate; });
    };
    std::string strUnique = strName.substr(0, kMaxDeviceName);
    for (int n = 2; listed(strUnique); ++n) {
        const std::string strSuffix = " #" + std::to_string(n);
        strUnique = strName.substr(0, kMaxDeviceName - strSuffix.size()) + strSuffix;
    }
    WaveDeviceInfo info;
    info.strName = strUnique;
    info.strOpen = strOpen;
    devices.push_back(std::move(info));
}

void SetDriverIdentity(const DriverIdentity& identity) {
    std::lock_guard lock(g_mutex);
    g_identity = identity;
}

bool IsDriverRunning() { return AskDriver(Identity()); }

std::vector<WaveDeviceInfo> MergeDriverDevices(std::vector<WaveDeviceInfo> devices, bool bInput,
                                               const std::string& strOpenIfAbsent) {
    const DriverIdentity identity = Identity();
    const std::string strName = bInput ? identity.strInputName : identity.strOutputName;
    if (strName.empty()) return devices;
    const bool bRunning = AskDriver(identity);
    bool bListed = false;
    std::vector<WaveDeviceInfo> merged;
    merged.reserve(devices.size() + 1);
    for (WaveDeviceInfo& device : devices) {
        if (device.strName == strName) {
            // A sink left behind by a driver that is gone is not a driver
            // device; a second one of a running driver is a duplicate.
            if (!bRunning || bListed) continue;
            device.bDriver = true;
            device.vDriverVersion = identity.vDriverVersion;
            bListed = true;
        }
        merged.push_back(std::move(device));
    }
    if (bRunning && !bListed) {
        WaveDeviceInfo device;
        device.strName = strName;
        device.strOpen = strOpenIfAbsent;
        device.vDriverVersion = identity.vDriverVersion;
        device.bDriver = true;
        merged.push_back(std::move(device));
    }
    return merged;
}

}  // namespace platform
