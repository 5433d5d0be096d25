// What lies behind the mixer calls: a backend describes each mixer as
// destinations with their source lines and controls, and reads and writes
// control values; the calls of Mixer.h turn that into the platform's
// records. ALSA's mixer is the product's backend (AlsaAudio.h); the fake
// for tests lives in the testing target (testing/FakeMixer.h).
#pragma once

#include <string>
#include <vector>

#include "platform/audio/Mixer.h"

namespace platform {

struct MixerListItem {
    DWORD dwLineID;  // the source line the item selects
    std::string strName;
};

struct MixerControlDesc {
    DWORD dwControlID = 0;
    DWORD dwControlType = 0;
    DWORD fdwControl = 0;
    std::string strShortName, strName;
    std::vector<MixerListItem> items;  // list controls only
};

struct MixerLineDesc {
    DWORD dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
    DWORD cChannels = 2;
    std::string strShortName, strName;
    DWORD dwTargetType = MIXERLINE_TARGETTYPE_UNDEFINED;
    std::string strTargetName;  // the target device's name, often empty
    std::vector<MixerControlDesc> controls;
};

struct MixerDestinationDesc {
    MixerLineDesc line;
    std::vector<MixerLineDesc> sources;
};

struct MixerDesc {
    std::string strName;
    std::vector<MixerDestinationDesc> destinations;
};

// Line ids: destination d is 0xFFFF0000 | d, source s of destination d is
// (d << 16) | s.
inline constexpr DWORD MixerDestinationLineID(DWORD d) { return 0xFFFF0000u | d; }
inline constexpr DWORD MixerSourceLineID(DWORD d, DWORD s) { return (d << 16) | s; }

class IMixerBackend {
public:
    virtual ~IMixerBackend() = default;
    // Any thread. The number of mixers.
    virtual UINT Count() = 0;
    // Any thread. The structure of one mixer; MMSYSERR_BADDEVICEID for a
    // number not below Count(), MMSYSERR_NODRIVER when it has gone.
    virtual MMRESULT Describe(UINT uMixer, MixerDesc* pDesc) = 0;
    // Any thread. One value per item of a list control, one for a switch.
    virtual MMRESULT GetValues(UINT uMixer, DWORD dwControlID, std::vector<DWORD>* pValues) = 0;
    virtual MMRESULT SetValues(UINT uMixer, DWORD dwControlID, const std::vector<DWORD>& values) = 0;
};

// Any thread. Installs the backend behind the mixer calls; null removes it
// (no mixers). It must outlive its installation.
void SetMixerBackend(IMixerBackend* pBackend);

}  // namespace platform
