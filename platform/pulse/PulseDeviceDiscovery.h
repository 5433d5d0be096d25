// The sound server's sinks and sources as the wave-device list, where a
// PulseAudio-compatible server (PipeWire's included) runs. The header pulls
// in no libpulse header.
//
//   auto alsa = platform::CreateAlsaDeviceDiscovery();
//   platform::CPulseDeviceDiscovery server(alsa.get());
//   platform::InstallAlsaAudio(&server);
//
// Each sink (output) or source (input, monitors included) is listed by its
// description and opened through ALSA's pulse device with its name
// ("pulse:DEVICE=<name>"). Where no server answers, the list is the
// fallback's.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/WaveBackend.h"

namespace platform {

// A sink or source of the server.
struct PulseDevice {
    std::string strName;         // the server's name, e.g. "vxsink.monitor"
    std::string strDescription;  // what users see
};

// Any thread. Asks the server (PULSE_SERVER, else the user's) for its sinks
// (bInput false) or sources; false when no server answers within about a
// second.
bool ListPulseDevices(bool bInput, std::vector<PulseDevice>* pDevices);

class CPulseDeviceDiscovery final : public IWaveDeviceDiscovery {
public:
    // pFallback lists the devices where no server runs; it must outlive this.
    explicit CPulseDeviceDiscovery(IWaveDeviceDiscovery* pFallback) : m_pFallback(pFallback) {}
    // Any thread.
    std::vector<WaveDeviceInfo> ListDevices(bool bInput) override;

private:
    IWaveDeviceDiscovery* m_pFallback;
};

}  // namespace platform
