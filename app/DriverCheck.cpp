/*
 * CheckDriver walks the wave output devices, counting the driver's device apart from the real
 * ones. It then finds the driver's work window and asks it to identify itself, storing the window
 * and the reply in the link. NotifyDriver relies on that stored reply, so CheckDriver must run
 * first. Some failures let the program go on without the driver, and others stop it.
 */
#include "app/DriverCheck.h"

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"

namespace {

// Per window, so that a hung window cannot hold start-up.
constexpr UINT kBroadcastTimeoutMs = 100;
// A driver that is stopped or hung must not freeze the program's start or
// its notices; one that has not answered by then counts as not working.
constexpr UINT kDriverAnswerTimeoutMs = 2000;

// A failed or timed-out send returns 0, the same as an answer of 0.
DWORD AskDriver(IAppSystem& system, HWND hDriverWnd, UINT uMsg, WPARAM code) {
    DWORD_PTR dwResult = 0;
    if (system.SendMessageTimeout(hDriverWnd, uMsg, code, 0, SMTO_ABORTIFHUNG, kDriverAnswerTimeoutMs, &dwResult) == 0) {
        return 0;
    }
    return static_cast<DWORD>(dwResult);
}

}  // namespace

DriverCheckResult CheckDriver(IAppSystem& system, IWaveOutDevices& devices, UINT uMsg, DriverLink& link) {
    const UINT nDevices = devices.GetNumDevs();
    // No output devices at all is reported as a missing driver, and the program goes on without
    // it.
    if (nDevices == 0) {
        ReportStringId(IDS_DRIVER_NOT_INSTALLED, FALSE);
        return kDriverUnusableGoOn;
    }
    // For example, with devices [default output, driver] the loop ends with one real device and
    // one driver device, so the check goes on to ask the work window.
    int nDriverDevices = 0;
    int nRealDevices = 0;
    for (UINT i = 0; i < nDevices; ++i) {
        WaveOutDeviceCaps caps;
        const MMRESULT nResult = devices.GetDevCaps(i, caps);
        // A single failed capabilities query ends the whole check, and later devices are not
        // examined.
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, "waveOutGetDevCaps");
            return kDriverUnusableGoOn;
        }
        if (caps.strName != kDriverOutputDeviceName) {
            ++nRealDevices;
            continue;
        }
        // The version is checked before the duplicate count. A second driver device with the wrong
        // version therefore stops the program rather than going on.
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
    // A driver with no real device beside it has nothing to play through, so the program stops.
    if (nRealDevices == 0) {
        ReportStringId(IDS_NO_REAL_WAVEOUT, FALSE);
        return kDriverStop;
    }

    link.hDriverWnd = system.FindWindow(MakeObjectName(kWorkWindowClassLabel));
    // When no window is found, dwDriverReply keeps the value the link already held.
    if (link.hDriverWnd != 0) link.dwDriverReply = AskDriver(system, link.hDriverWnd, uMsg, kCodeIdentify);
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
    // Only the first identifying value gets a direct message. Any other reply falls back to the
    // broadcast.
    if (link.dwDriverReply == kDriverIdFirst) {
        AskDriver(system, link.hDriverWnd, uMsg, kCodeSettingsChanged);
    } else {
        BroadcastSettingsChanged(system, uMsg);
    }
    const UINT nDevices = devices.GetNumDevs();
    for (UINT i = 0; i < nDevices; ++i) {
        WaveOutDeviceCaps caps;
        // The results of these queries are discarded.
        devices.GetDevCaps(i, caps);
    }
}
