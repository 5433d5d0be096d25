// The wave output devices as the driver check sees them until the sound
// devices are listed for real: the system's default output, and the
// driver's "Playback through Vocaryx" while a driver's work window answers
// the identify code. Main thread only.
#pragma once

#include "app/AppSystem.h"
#include "app/SoundDevices.h"

class CDriverDevices final : public IWaveOutDevices {
public:
    CDriverDevices(IAppSystem& system, UINT uMsg) : m_system(system), m_uMsg(uMsg) {}

    UINT GetNumDevs() override;
    MMRESULT GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) override;

private:
    // Asked once per listing, at the count.
    bool m_bDriverRunning = false;
    IAppSystem& m_system;
    UINT m_uMsg;
};
