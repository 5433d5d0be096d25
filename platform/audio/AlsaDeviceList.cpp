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
            Add(devices, strDesc, strName);
        }
        snd_device_name_free_hint(ppHints);
        return devices;
    }

private:
    // Names are how the preferred device is found, so they stay unique.
    static void Add(std::vector<WaveDeviceInfo>& devices, const std::string& strDesc, const std::string& strPcm) {
        std::string strName = strDesc.substr(0, 31);
        for (int n = 2; Contains(devices, strName); ++n) {
            const std::string strSuffix = " #" + std::to_string(n);
            strName = strDesc.substr(0, 31 - strSuffix.size()) + strSuffix;
        }
        WaveDeviceInfo info;
        info.strName = strName;
        info.strOpen = strPcm;
        devices.push_back(std::move(info));
    }
    static bool Contains(const std::vector<WaveDeviceInfo>& devices, const std::string& strName) {
        for (const WaveDeviceInfo& device : devices) {
            if (device.strName == strName) return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<IWaveDeviceDiscovery> CreateAlsaDeviceDiscovery() { return std::make_unique<CAlsaDeviceDiscovery>(); }

}  // namespace platform
