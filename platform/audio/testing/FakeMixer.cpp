/*
 * Keeps test mixers in memory. Each mixer is a description from the test plus a map from control
 * id to its current values, and the backend calls read and write those values under one lock.
 * GetValues and SetValues report a bad mixer number, a failure set by FailMixer, or an unknown
 * control as error codes. The test-side Values and SetValuesForTest use at() and throw instead.
 * The static builders only build descriptions; AddMixer installs them.
 */
#include "platform/audio/testing/FakeMixer.h"

namespace platform {

namespace {

MixerDestinationDesc Playback() {
    MixerDestinationDesc dest;
    dest.line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    dest.line.strShortName = "Playback";
    dest.line.strName = "Playback";
    dest.line.dwTargetType = MIXERLINE_TARGETTYPE_WAVEOUT;
    return dest;
}

MixerDestinationDesc Recording() {
    MixerDestinationDesc dest;
    dest.line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    dest.line.strShortName = "Recording";
    dest.line.strName = "Recording Control";
    dest.line.dwTargetType = MIXERLINE_TARGETTYPE_WAVEIN;
    dest.line.strTargetName = "Fake Microphone";
    return dest;
}

MixerLineDesc Source(const std::string& strName) {
    MixerLineDesc line;
    // The short name keeps only the first 15 characters; the full name keeps the whole string.
    line.strShortName = strName.substr(0, 15);
    line.strName = strName;
    return line;
}

// For each destination, visits its own line's controls, then each source line's.
void ForEachControl(const MixerDesc& desc, const auto& fn) {
    for (const MixerDestinationDesc& dest : desc.destinations) {
        for (const MixerControlDesc& c : dest.line.controls) fn(c);
        for (const MixerLineDesc& source : dest.sources) {
            for (const MixerControlDesc& c : source.controls) fn(c);
        }
    }
}

}  // namespace

UINT CFakeMixer::AddMixer(const MixerDesc& desc) {
    std::lock_guard lock(m_mutex);
    Mixer mixer;
    mixer.desc = desc;
    ForEachControl(desc, [&](const MixerControlDesc& c) {
        // There is one value per list item, or one for a control without items. A MUX over three
        // sources starts as {1, 0, 0}, a mute switch as {0}.
        std::vector<DWORD> values(std::max<std::size_t>(c.items.size(), 1), 0);
        if (c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX) values[0] = 1;
        mixer.values[c.dwControlID] = values;
    });
    m_mixers.push_back(std::move(mixer));
    // Mixers are never removed, so the returned number stays a valid index into m_mixers.
    return static_cast<UINT>(m_mixers.size() - 1);
}

void CFakeMixer::FailMixer(UINT uMixer, MMRESULT nCode) {
    std::lock_guard lock(m_mutex);
    // The stored code makes Describe, GetValues and SetValues all fail; 0 lets them succeed again.
    m_mixers.at(uMixer).nFail = nCode;
}

std::vector<DWORD> CFakeMixer::Values(UINT uMixer, DWORD dwControlID) const {
    std::lock_guard lock(m_mutex);
    return m_mixers.at(uMixer).values.at(dwControlID);
}

// Skips the size check and the write count, so setup done by a test does not show up in Writes.
void CFakeMixer::SetValuesForTest(UINT uMixer, DWORD dwControlID, std::vector<DWORD> values) {
    std::lock_guard lock(m_mutex);
    m_mixers.at(uMixer).values.at(dwControlID) = std::move(values);
}

int CFakeMixer::Writes() const {
    std::lock_guard lock(m_mutex);
    return m_nWrites;
}

MixerDesc CFakeMixer::ListMixer(const std::string& strName, const std::vector<std::string>& lines, bool bMulti) {
    MixerDesc desc;
    desc.strName = strName;
    // Index 1 is Recording, where the list control and the sources go.
    desc.destinations = {Playback(), Recording()};
    MixerControlDesc list;
    list.dwControlID = 1;
    list.dwControlType = bMulti ? MIXERCONTROL_CONTROLTYPE_MIXER : MIXERCONTROL_CONTROLTYPE_MUX;
    list.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
    list.strShortName = "Input Source";
    list.strName = "Input Source";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        desc.destinations[1].sources.push_back(Source(lines[i]));
        // Item i names source i of destination 1, so the list and the source lines keep the same
        // order.
        list.items.push_back(MixerListItem{MixerSourceLineID(1, static_cast<DWORD>(i)), lines[i]});
    }
    desc.destinations[1].line.controls.push_back(list);
    return desc;
}

MixerDesc CFakeMixer::MuteMixer(const std::string& strName, const std::vector<std::pair<std::string, bool>>& lines) {
    MixerDesc desc;
    desc.strName = strName;
    desc.destinations = {Playback(), Recording()};
    DWORD dwID = 100;
    for (const auto& [strLine, bMute] : lines) {
        MixerLineDesc source = Source(strLine);
        if (bMute) {
            MixerControlDesc mute;
            mute.dwControlID = dwID++;
            mute.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
            mute.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
            mute.strShortName = "Mute";
            mute.strName = strLine + " Mute";
            source.controls.push_back(mute);
        }
        desc.destinations[1].sources.push_back(source);
    }
    return desc;
}

UINT CFakeMixer::Count() {
    std::lock_guard lock(m_mutex);
    return static_cast<UINT>(m_mixers.size());
}

MMRESULT CFakeMixer::Describe(UINT uMixer, MixerDesc* pDesc) {
    std::lock_guard lock(m_mutex);
    if (uMixer >= m_mixers.size()) return MMSYSERR_BADDEVICEID;
    if (m_mixers[uMixer].nFail) return m_mixers[uMixer].nFail;
    *pDesc = m_mixers[uMixer].desc;
    return MMSYSERR_NOERROR;
}

MMRESULT CFakeMixer::GetValues(UINT uMixer, DWORD dwControlID, std::vector<DWORD>* pValues) {
    std::lock_guard lock(m_mutex);
    if (uMixer >= m_mixers.size()) return MMSYSERR_BADDEVICEID;
    if (m_mixers[uMixer].nFail) return m_mixers[uMixer].nFail;
    auto it = m_mixers[uMixer].values.find(dwControlID);
    if (it == m_mixers[uMixer].values.end()) return MIXERR_INVALCONTROL;
    *pValues = it->second;
    return MMSYSERR_NOERROR;
}

MMRESULT CFakeMixer::SetValues(UINT uMixer, DWORD dwControlID, const std::vector<DWORD>& values) {
    std::lock_guard lock(m_mutex);
    if (uMixer >= m_mixers.size()) return MMSYSERR_BADDEVICEID;
    if (m_mixers[uMixer].nFail) return m_mixers[uMixer].nFail;
    auto it = m_mixers[uMixer].values.find(dwControlID);
    // A write must keep the value count the control started with. Only writes that pass every
    // check add to m_nWrites.
    if (it == m_mixers[uMixer].values.end() || it->second.size() != values.size()) return MIXERR_INVALCONTROL;
    it->second = values;
    ++m_nWrites;
    return MMSYSERR_NOERROR;
}

}  // namespace platform
