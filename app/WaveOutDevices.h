// The wave output devices as the platform lists them (the sound server's
// sinks or ALSA's cards, and the driver's device while it runs), for the
// driver check. The list is read afresh at every call. Main thread only.
#pragma once

#include "app/SoundDevices.h"

class CWaveOutDevices final : public IWaveOutDevices {
public:
    UINT GetNumDevs() override;
    MMRESULT GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) override;
};
