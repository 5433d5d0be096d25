/*
 * GetNumDevs asks the driver's work window to identify itself, and GetDevCaps describes the
 * devices from that answer, so each listing must call GetNumDevs first. With either identifying
 * reply there are 2 devices: device 0 is the default output and device 1 is the driver's own.
 * Otherwise there is only device 0.
 */
#include "app/DriverDevices.h"

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"

namespace {

constexpr const char* kDefaultOutputName = "Default output";
// A driver that does not answer within this time is taken as not running.
constexpr UINT kIdentifyTimeoutMs = 500;

}  // namespace

UINT CDriverDevices::GetNumDevs() {
    m_bDriverRunning = false;
    const HWND hWnd = m_system.FindWindow(MakeObjectName(kWorkWindowClassLabel));
    // A message of 0 means no registered message, so the window is not asked and only the default
    // output is listed.
    if (hWnd != 0 && m_uMsg != 0) {
        DWORD_PTR dwReply = 0;
        if (m_system.SendMessageTimeout(hWnd, m_uMsg, kCodeIdentify, 0, SMTO_ABORTIFHUNG, kIdentifyTimeoutMs,
                                        &dwReply)) {
            m_bDriverRunning = dwReply == kDriverIdFirst || dwReply == kDriverIdSecond;
        }
    }
    return m_bDriverRunning ? 2 : 1;
}

MMRESULT CDriverDevices::GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) {
    if (nDevice == 0) {
        caps.strName = kDefaultOutputName;
        caps.dwDriverVersion = 0;
        return MMSYSERR_NOERROR;
    }
    if (nDevice == 1 && m_bDriverRunning) {
        caps.strName = kDriverOutputDeviceName;
        caps.dwDriverVersion = kDriverVersion;
        return MMSYSERR_NOERROR;
    }
    // Any other index, including 1 while the driver did not answer, is a bad device id.
    return MMSYSERR_BADDEVICEID;
}
