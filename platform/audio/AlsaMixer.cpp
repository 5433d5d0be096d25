// The sound cards' ALSA mixers as mixer devices, one per card. Destination
// 0 is the playback side (no controls are offered there); destination 1 is
// the recording side. A card with a capture-source enumeration offers it as
// a single-choice list whose items are its source lines; otherwise every
// element with a capture switch is a source line whose mute switch is that
// capture switch turned around.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/MixerBackend.h"

namespace platform {

namespace {

// The one list control has id 1, and mute controls are numbered upward from 100; a card offers
// only one of the two kinds.
constexpr DWORD kListControlID = 1;
constexpr DWORD kFirstMuteControlID = 100;

// Mixer number N is the card at position N of this list, so the numbers shift when a card goes
// away; an error ends the list early.
std::vector<int> Cards() {
    std::vector<int> cards;
    int nCard = -1;
    while (snd_card_next(&nCard) == 0 && nCard >= 0) cards.push_back(nCard);
    return cards;
}

// One card's mixer, loaded, with the control each id stands for.
class CCardMixer {
public:
    MMRESULT Open(int nCard) {
        const std::string strDevice = "hw:" + std::to_string(nCard);
        snd_mixer_t* pMixer = nullptr;
        if (snd_mixer_open(&pMixer, 0) < 0) return MMSYSERR_NOMEM;
        // Owned right after opening, so a failed attach, register or load still closes the mixer
        // when the CCardMixer is destroyed.
        m_pMixer.reset(pMixer);
        if (snd_mixer_attach(pMixer, strDevice.c_str()) < 0 || snd_mixer_selem_register(pMixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(pMixer) < 0) {
            return MMSYSERR_NODRIVER;
        }
        char* pszName = nullptr;
        // Falls back to the "hw:N" name; the string ALSA allocates is released either way.
        m_desc.strName = snd_card_get_name(nCard, &pszName) == 0 && pszName ? pszName : strDevice;
        std::free(pszName);
        Build();
        return MMSYSERR_NOERROR;
    }

    const MixerDesc& Desc() const { return m_desc; }

    // A list gives one value per item, with 1 on the selected one: three items with item 2
    // selected read {0,0,1}. Only the front-left channel is read. A mute reads as the inverted
    // capture switch, so a switch that is on reads 0.
    MMRESULT Get(DWORD dwControlID, std::vector<DWORD>* pValues) {
        snd_mixer_elem_t* pElem = Find(dwControlID);
        if (!pElem) return MIXERR_INVALCONTROL;
        if (dwControlID == kListControlID) {
            unsigned nItem = 0;
            if (snd_mixer_selem_get_enum_item(pElem, SND_MIXER_SCHN_FRONT_LEFT, &nItem) < 0) return MMSYSERR_ERROR;
            pValues->assign(m_nItems, 0);
            if (nItem < m_nItems) (*pValues)[nItem] = 1;
            return MMSYSERR_NOERROR;
        }
        int nOn = 0;
        if (snd_mixer_selem_get_capture_switch(pElem, SND_MIXER_SCHN_FRONT_LEFT, &nOn) < 0) return MMSYSERR_ERROR;
        pValues->assign(1, nOn ? 0 : 1);
        return MMSYSERR_NOERROR;
    }

    MMRESULT Set(DWORD dwControlID, const std::vector<DWORD>& values) {
        snd_mixer_elem_t* pElem = Find(dwControlID);
        if (!pElem) return MIXERR_INVALCONTROL;
        if (dwControlID == kListControlID) {
            // The first nonzero value picks the item, so {0,1,0} selects item 1. The set counts as
            // done if any channel accepts it, since an element need not have every channel. All
            // zeros is MIXERR_INVALVALUE.
            for (unsigned i = 0; i < values.size(); ++i) {
                if (!values[i]) continue;
                bool bSet = false;
                for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
                    bSet |= snd_mixer_selem_set_enum_item(pElem, static_cast<snd_mixer_selem_channel_id_t>(ch), i) == 0;
                }
                return bSet ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
            }
            return MIXERR_INVALVALUE;
        }
        if (values.size() != 1) return MMSYSERR_INVALPARAM;
        // A value of 1 (muted) turns capture off on every channel.
        return snd_mixer_selem_set_capture_switch_all(pElem, values[0] ? 0 : 1) < 0 ? MMSYSERR_ERROR
                                                                                     : MMSYSERR_NOERROR;
    }

private:
    struct Closer {
        void operator()(snd_mixer_t* p) const { snd_mixer_close(p); }
    };

    snd_mixer_elem_t* Find(DWORD dwControlID) {
        auto it = m_elems.find(dwControlID);
        return it == m_elems.end() ? nullptr : it->second;
    }

    // The short name is cut to 15 characters; the full name is kept alongside it.
    static MixerLineDesc Line(const std::string& strName) {
        MixerLineDesc line;
        line.strShortName = strName.substr(0, 15);
        line.strName = strName;
        return line;
    }

    void Build() {
        MixerDestinationDesc playback;
        playback.line = Line("Playback");
        playback.line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        playback.line.dwTargetType = MIXERLINE_TARGETTYPE_WAVEOUT;
        MixerDestinationDesc recording;
        recording.line = Line("Recording");
        recording.line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
        recording.line.dwTargetType = MIXERLINE_TARGETTYPE_WAVEIN;

        snd_mixer_elem_t* pSource = nullptr;
        for (snd_mixer_elem_t* p = snd_mixer_first_elem(m_pMixer.get()); p; p = snd_mixer_elem_next(p)) {
            // Only the first active capture enumeration is used; when one exists, capture switches
            // are not offered at all.
            if (snd_mixer_selem_is_active(p) && snd_mixer_selem_is_enum_capture(p)) {
                pSource = p;
                break;
            }
        }
        if (pSource) {
            MixerControlDesc list;
            list.dwControlID = kListControlID;
            list.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
            list.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
            list.strShortName = std::string(snd_mixer_selem_get_name(pSource)).substr(0, 15);
            list.strName = snd_mixer_selem_get_name(pSource);
            const int nItems = snd_mixer_selem_get_enum_items(pSource);
            for (int i = 0; i < nItems; ++i) {
                char szName[64] = {};
                // The buffer is zeroed and one byte smaller is passed, so a long item name stays
                // terminated.
                snd_mixer_selem_get_enum_item_name(pSource, static_cast<unsigned>(i), sizeof(szName) - 1, szName);
                recording.sources.push_back(Line(szName));
                // MixerSourceLineID(1, i) ties list item i to source i of destination 1, the
                // recording side built here.
                list.items.push_back(MixerListItem{MixerSourceLineID(1, static_cast<DWORD>(i)), szName});
            }
            // Get and Set check item indexes against this count.
            m_nItems = list.items.size();
            m_elems[kListControlID] = pSource;
            recording.line.controls.push_back(list);
        } else {
            DWORD dwID = kFirstMuteControlID;
            for (snd_mixer_elem_t* p = snd_mixer_first_elem(m_pMixer.get()); p; p = snd_mixer_elem_next(p)) {
                if (!snd_mixer_selem_is_active(p) || !snd_mixer_selem_has_capture_switch(p)) continue;
                MixerLineDesc line = Line(snd_mixer_selem_get_name(p));
                MixerControlDesc mute;
                mute.dwControlID = dwID;
                mute.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
                mute.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
                mute.strShortName = "Mute";
                mute.strName = line.strName + " Capture";
                line.controls.push_back(mute);
                // Ids follow element order: the first capture switch is 100, the next 101.
                m_elems[dwID++] = p;
                recording.sources.push_back(line);
            }
        }
        // The order matters: source line ids name destination 1, which must be the recording side.
        m_desc.destinations = {playback, recording};
    }

    std::unique_ptr<snd_mixer_t, Closer> m_pMixer;
    MixerDesc m_desc;
    std::map<DWORD, snd_mixer_elem_t*> m_elems;
    std::size_t m_nItems = 0;
};

// Each call reads the card afresh: the calls are rare, and a card that
// comes or goes is seen at once.
class CAlsaMixer final : public IMixerBackend {
public:
    UINT Count() override { return static_cast<UINT>(Cards().size()); }

    MMRESULT Describe(UINT uMixer, MixerDesc* pDesc) override {
        CCardMixer card;
        // A nonzero result from opening the card is passed straight back.
        if (MMRESULT nResult = Open(uMixer, &card)) return nResult;
        *pDesc = card.Desc();
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetValues(UINT uMixer, DWORD dwControlID, std::vector<DWORD>* pValues) override {
        CCardMixer card;
        if (MMRESULT nResult = Open(uMixer, &card)) return nResult;
        return card.Get(dwControlID, pValues);
    }

    MMRESULT SetValues(UINT uMixer, DWORD dwControlID, const std::vector<DWORD>& values) override {
        CCardMixer card;
        if (MMRESULT nResult = Open(uMixer, &card)) return nResult;
        return card.Set(dwControlID, values);
    }

private:
    static MMRESULT Open(UINT uMixer, CCardMixer* pCard) {
        const std::vector<int> cards = Cards();
        // Past the last card is MMSYSERR_BADDEVICEID, which is checked before anything is opened.
        if (uMixer >= cards.size()) return MMSYSERR_BADDEVICEID;
        return pCard->Open(cards[uMixer]);
    }
};

}  // namespace

IMixerBackend* GetAlsaMixer() {
    // One instance serves the whole process; it keeps no state between calls.
    static CAlsaMixer mixer;
    return &mixer;
}

}  // namespace platform
