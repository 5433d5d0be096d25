// Mixers for tests: described by the test, with values kept in memory and
// failures on demand. Builders make the two kinds of card the program
// handles: one with a list of recording sources, one with a mute switch on
// each source.
//
// Install with platform::SetMixerBackend(&fake). The platform's mixer calls
// can also be made to fail by name (FaultInjection.h), e.g.
// InjectFault("mixerGetLineInfo", MMSYSERR_NODRIVER).
//
// Thread rules: any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/MixerBackend.h"

namespace platform {

class CFakeMixer final : public IMixerBackend {
public:
    // Adds a mixer; its number is the count before. Values start at 0,
    // except that a single-choice list starts with its first item chosen.
    UINT AddMixer(const MixerDesc& desc);
    // Makes Describe of that mixer fail with nCode (0: succeed again).
    void FailMixer(UINT uMixer, MMRESULT nCode);
    std::vector<DWORD> Values(UINT uMixer, DWORD dwControlID) const;
    void SetValuesForTest(UINT uMixer, DWORD dwControlID, std::vector<DWORD> values);
    // How many value writes reached the card.
    int Writes() const;

    // A card whose recording destination (destination 1) has a list control
    // (id 1; MIXER when bMulti, else MUX) over the named sources, which are
    // its source lines in that order.
    static MixerDesc ListMixer(const std::string& strName, const std::vector<std::string>& lines, bool bMulti);
    // A card whose recording sources have a mute switch each (ids 100, 101,
    // ...) where the flag is set, and none where it is not.
    static MixerDesc MuteMixer(const std::string& strName, const std::vector<std::pair<std::string, bool>>& lines);

    UINT Count() override;
    MMRESULT Describe(UINT uMixer, MixerDesc* pDesc) override;
    MMRESULT GetValues(UINT uMixer, DWORD dwControlID, std::vector<DWORD>* pValues) override;
    MMRESULT SetValues(UINT uMixer, DWORD dwControlID, const std::vector<DWORD>& values) override;

private:
    struct Mixer {
        MixerDesc desc;
        MMRESULT nFail = 0;
        std::map<DWORD, std::vector<DWORD>> values;
    };
    mutable std::mutex m_mutex;
    std::vector<Mixer> m_mixers;
    int m_nWrites = 0;
};

}  // namespace platform
