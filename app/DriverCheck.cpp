#include "app/DriverCheck.h"

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"

namespace {

// Per window, so that a hung window cannot hold start-up.
constexpr UINT kBroadcastTimeoutMs = 100;

}  // namespace

DriverCheckResult CheckDriver(IAppSystem& system, IWaveOutDevices& devices, UINT uMsg, DriverLink& link) {
    const UINT nDevices = devices.GetNumDevs();
    if (nDevices == 0) {
        ReportStringId(IDS_DRIVER_NOT_INSTALLED, FALSE);
        return kDriverUnusableGoOn;
    }
    int nDriverDevices = 0;
    int nRealDevices = 0;
    for (UINT i = 0; i < nDevices; ++i) {
        WaveOutDeviceCaps caps;
        const MMRESULT nResult = devices.GetDevCaps(i, caps);
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, "waveOutGetDevCaps");
            return kDriverUnusableGoOn;
        }
        if (caps.strName != kDriverOutputDeviceName) {
            ++nRealDevices;
            continue;
        }
        if (caps.dwDriverVersion != kDriverVersion) {
            ReportStringId(IDS_DRIVER_OLD_VERSION, FALSE);
            return kDriverStop;
        }
        if (++nDriverDevices > 1) {
            ReportStringId(IDS_DRIVER_TWICE, FALSE);
            return kDriverUnusableGoOn;
        }
    }
    if (nDriverDevices == 0) {
        ReportStringId(IDS_DRIVER_NOT_INSTALLED, FALSE);
        return kDriverUnusableGoOn;
    }
    if (nRealDevices == 0) {
        ReportStringId(IDS_NO_REAL_WAVEOUT, FALSE);
        return kDriverStop;
    }

    link.hDriverWnd = system.FindWindow(MakeObjectName(kWorkWindowClassLabel));
    if (link.hDriverWnd != 0) link.dwDriverReply = static_cast<DWORD>(system.SendMessage(link.hDriverWnd, uMsg, kCodeIdentify, 0));
    if (link.dwDriverReply != kDriverIdFirst && link.dwDriverReply != kDriverIdSecond) {
        ReportStringId(IDS_DRIVER_NOT_WORKING, FALSE);
        return kDriverStop;
    }
    return kDriverUsable;
}

void BroadcastSettingsChanged(IAppSystem& system, UINT uMsg) {
    DWORD_PTR dwResult = 0;
    system.SendMessageTimeout(HWND_BROADCAST, uMsg, kCodeSettingsChanged, 0, SMTO_ABORTIFHUNG, kBroadcastTimeoutMs,
                              &dwResult);
}

void NotifyDriver(IAppSystem& system, IWaveOutDevices& devices, UINT uMsg, const DriverLink& link) {
    if (link.dwDriverReply == kDriverIdFirst) {
        system.SendMessage(link.hDriverWnd, uMsg, kCodeSettingsChanged, 0);
    } else {
        BroadcastSettingsChanged(system, uMsg);
    }
    const UINT nDevices = devices.GetNumDevs();
    for (UINT i = 0; i < nDevices; ++i) {
        WaveOutDeviceCaps caps;
        devices.GetDevCaps(i, caps);
    }
}
