#include "app/WaveOutDevices.h"

#include "platform/audio/WaveAudio.h"

UINT CWaveOutDevices::GetNumDevs() { return waveOutGetNumDevs(); }

MMRESULT CWaveOutDevices::GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) {
    WAVEOUTCAPS woc{};
    const MMRESULT nResult = waveOutGetDevCaps(nDevice, &woc, sizeof(woc));
    if (nResult != MMSYSERR_NOERROR) return nResult;
    woc.szPname[sizeof(woc.szPname) - 1] = '\0';
    caps.strName = woc.szPname;
    caps.dwDriverVersion = woc.vDriverVersion;
    return MMSYSERR_NOERROR;
}
