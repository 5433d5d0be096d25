#include "platform/audio/AlsaAudio.h"

#include <alsa/asoundlib.h>

#include "platform/audio/MixerBackend.h"

namespace platform {

namespace {

// What a driver device opens when no sound server carries it: the driver
// makes its own sound then, and what is played to it is discarded.
constexpr const char* kDriverDeviceWithoutServer = "null";
constexpr const char* kDefaultDevice = "default";

// ALSA writes its own diagnostics to standard error (a machine without a
// card gets eight lines per open); every failure reaches the program as an
// error code and is reported in its own words instead.
void IgnoreAlsaDiagnostic(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

CAlsaWaveBackend::CAlsaWaveBackend(IWaveDeviceDiscovery* pDiscovery) : m_pDiscovery(pDiscovery) {
    if (!m_pDiscovery) {
        m_pOwnDiscovery = CreateAlsaDeviceDiscovery();
        m_pDiscovery = m_pOwnDiscovery.get();
    }
}

CAlsaWaveBackend::~CAlsaWaveBackend() = default;

std::vector<WaveDeviceInfo> CAlsaWaveBackend::ListDevices(bool bInput) {
    return MergeDriverDevices(m_pDiscovery->ListDevices(bInput), bInput, kDriverDeviceWithoutServer);
}

MMRESULT CAlsaWaveBackend::OpenStream(const WaveDeviceInfo* pDevice, bool bInput, const WAVEFORMATEX& wf,
                                      std::unique_ptr<IWaveStream>* ppStream) {
    return OpenAlsaStream(pDevice ? pDevice->strOpen : std::string(kDefaultDevice), bInput, wf, ppStream);
}

void InstallAlsaAudio(IWaveDeviceDiscovery* pDiscovery) {
    // Lives as long as the process: device threads may use it up to exit.
    static CAlsaWaveBackend* pBackend = nullptr;
    if (!pBackend) {
        snd_lib_error_set_handler(IgnoreAlsaDiagnostic);
        pBackend = new CAlsaWaveBackend(pDiscovery);
    }
    SetWaveBackend(pBackend);
    SetMixerBackend(GetAlsaMixer());
}

}  // namespace platform
