// Building the device list: unique names, and the vocaryx-driver's two
// wave devices. The driver is
// running when its work window answers the identification; its devices are
// then listed exactly once, with the driver's version, whether the sound
// server already shows them (its sink and source) or not.
#include <algorithm>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/audio/WaveBackend.h"
#include "platform/loop/Window.h"

namespace platform {

namespace {

// A driver that does not answer within this time is taken as not running.
constexpr UINT kIdentifyTimeoutMs = 500;

bool AskDriver() {
    const HWND hwnd = FindWindow(MakeObjectName(kWorkWindowClassLabel).c_str(), nullptr);
    if (!hwnd) return false;
    const UINT uMsg = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
    if (!uMsg) return false;
    DWORD_PTR dwResult = 0;
    if (!SendMessageTimeout(hwnd, uMsg, kCodeIdentify, 0, SMTO_ABORTIFHUNG, kIdentifyTimeoutMs, &dwResult)) {
        return false;
    }
    return dwResult == kDriverIdFirst || dwResult == kDriverIdSecond;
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

bool IsDriverRunning() { return AskDriver(); }

std::vector<WaveDeviceInfo> MergeDriverDevices(std::vector<WaveDeviceInfo> devices, bool bInput,
                                               const std::string& strOpenIfAbsent) {
    const std::string strName = bInput ? kDriverInputDeviceName : kDriverOutputDeviceName;
    const bool bRunning = IsDriverRunning();
    bool bListed = false;
    std::vector<WaveDeviceInfo> merged;
    merged.reserve(devices.size() + 1);
    for (WaveDeviceInfo& device : devices) {
        if (device.strName == strName) {
            // A sink left behind by a driver that is gone is not a driver
            // device; a second one of a running driver is a duplicate.
            if (!bRunning || bListed) continue;
            device.bDriver = true;
            device.vDriverVersion = kDriverVersion;
            bListed = true;
        }
        merged.push_back(std::move(device));
    }
    if (bRunning && !bListed) {
        WaveDeviceInfo device;
        device.strName = strName;
        device.strOpen = strOpenIfAbsent;
        device.vDriverVersion = kDriverVersion;
        device.bDriver = true;
        merged.push_back(std::move(device));
    }
    return merged;
}

}  // namespace platform
