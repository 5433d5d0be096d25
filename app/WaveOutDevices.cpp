/*
 * Keeps one listing of the platform's output devices, refreshed at each count, and answers the
 * driver check's capability queries from that listing.
 */
#include "app/WaveOutDevices.h"

#include "platform/base/FaultInjection.h"

UINT CWaveOutDevices::GetNumDevs() {
    platform::IWaveBackend* pBackend = platform::GetWaveBackend();
    // With no backend the list is empty, so the count is 0 and GetDevCaps then finds no device.
    m_devices = pBackend ? pBackend->ListDevices(false) : std::vector<platform::WaveDeviceInfo>{};
    return static_cast<UINT>(m_devices.size());
}

MMRESULT CWaveOutDevices::GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) {
    // The same failures as the platform's call, for tests.
    if (const int nFault = platform::TakeFault("waveOutGetDevCaps")) return static_cast<MMRESULT>(nFault);
    if (nDevice >= m_devices.size()) return MMSYSERR_BADDEVICEID;
    const platform::WaveDeviceInfo& device = m_devices[nDevice];
    caps.strName = device.strName.substr(0, platform::kMaxDeviceName);
    caps.dwDriverVersion = device.vDriverVersion;
    return MMSYSERR_NOERROR;
}
