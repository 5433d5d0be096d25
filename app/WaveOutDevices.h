// The wave output devices as the platform lists them (the sound server's
// sinks or ALSA's cards, and the driver's device while it runs), for the
// driver check. The list is read once at each count and the capabilities
// come from that reading: listing asks the sound server, ALSA and the
// driver, which is not free, and a check reads every device right after
// counting them. Main thread only.
#pragma once

#include <vector>

#include "app/SoundDevices.h"
#include "platform/audio/WaveBackend.h"

class CWaveOutDevices final : public IWaveOutDevices {
public:
    UINT GetNumDevs() override;
    // As waveOutGetDevCaps gives them, from the last count.
    MMRESULT GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) override;

private:
    std::vector<platform::WaveDeviceInfo> m_devices;
};
