// ALSA's device hints as the wave-device list.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <string>

#include "platform/audio/AlsaAudio.h"

namespace platform {

namespace {

std::string TakeHint(const void* pHint, const char* pszId) {
    char* psz = snd_device_name_get_hint(pHint, pszId);
    if (!psz) return {};
    std::string value = psz;
    std::free(psz);
    return value;
}

class CAlsaDeviceDiscovery final : public IWaveDeviceDiscovery {
public:
    std::vector<WaveDeviceInfo> ListDevices(bool bInput) override {
        std::vector<WaveDeviceInfo> devices;
        void** ppHints = nullptr;
        if (snd_device_name_hint(-1, "pcm", &ppHints) < 0 || !ppHints) return devices;
        for (void** pp = ppHints; *pp; ++pp) {
            const std::string strName = TakeHint(*pp, "NAME");
            const std::string strIo = TakeHint(*pp, "IOID");
            if (!strIo.empty() && strIo != (bInput ? "Input" : "Output")) continue;
            // One entry per card device (its converting "plughw" PCM), and
            // the sound server; ALSA's plugin and routing PCMs are not
            // devices a user picks.
            const bool bCard = strName.rfind("plughw:", 0) == 0;
            if (!bCard && strName != "pulse") continue;
            std::string strDesc = TakeHint(*pp, "DESC");
            strDesc = strDesc.substr(0, strDesc.find('\n'));
            if (strDesc.empty()) strDesc = strName;
            AddDevice(devices, strDesc, strName);
        }
        snd_device_name_free_hint(ppHints);
        return devices;
    }

};

}  // namespace

std::unique_ptr<IWaveDeviceDiscovery> CreateAlsaDeviceDiscovery() { return std::make_unique<CAlsaDeviceDiscovery>(); }

}  // namespace platform
