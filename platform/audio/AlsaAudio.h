// The sound devices on ALSA. The header pulls in no ALSA header: the
// program includes it to install the backend at start-up.
//
//   platform::InstallAlsaAudio();            // ALSA's own device list
//   platform::InstallAlsaAudio(&discovery);  // e.g. the sound server's list
//
// Streams open the device entry's ALSA PCM name ("default" for the system's
// default device, "pulse:DEVICE=..." for a sound-server sink or source);
// where PulseAudio or PipeWire runs, ALSA's "default" and "pulse" reach it.
#pragma once

#include <memory>

#include "platform/audio/WaveBackend.h"

namespace platform {

class CAlsaWaveBackend final : public IWaveBackend {
public:
    // pDiscovery null: ALSA's device hints. It must outlive the backend.
    explicit CAlsaWaveBackend(IWaveDeviceDiscovery* pDiscovery = nullptr);
    ~CAlsaWaveBackend() override;

    std::vector<WaveDeviceInfo> ListDevices(bool bInput) override;
    MMRESULT OpenStream(const WaveDeviceInfo* pDevice, bool bInput, const WAVEFORMATEX& wf,
                        std::unique_ptr<IWaveStream>* ppStream) override;

private:
    std::unique_ptr<IWaveDeviceDiscovery> m_pOwnDiscovery;
    IWaveDeviceDiscovery* m_pDiscovery;
};

// ALSA's device hints: one entry per card device (its "plughw" PCM, named
// by the card's description), and ALSA's "pulse" device where a sound
// server plugin is configured. Any thread.
std::unique_ptr<IWaveDeviceDiscovery> CreateAlsaDeviceDiscovery();

// Opens one ALSA PCM as a wave stream; the error codes of OpenStream.
MMRESULT OpenAlsaStream(const std::string& strPcm, bool bInput, const WAVEFORMATEX& wf,
                        std::unique_ptr<IWaveStream>* ppStream);

// Any thread. The sound cards' mixers (MixerBackend.h), one per card.
class IMixerBackend;
IMixerBackend* GetAlsaMixer();

// Any thread, once at start-up, before any wave or mixer call. Makes ALSA
// the backend of the wave and mixer calls for the rest of the process.
void InstallAlsaAudio(IWaveDeviceDiscovery* pDiscovery = nullptr);

}  // namespace platform
