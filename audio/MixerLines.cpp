/*
 * Finds the sound card's recording lines and reads or sets which of them are chosen.
 * FindRecordingLines goes through the mixers in turn, and ReadMixer looks at each one's
 * destination nDest. It first tries a list control on that destination, and only when there is
 * none, a mute switch on each source. The first mixer that yields lines stays in nMixer, nMethod
 * and the line fields. GetSelection and SetSelection then reach that mixer through Details, which
 * fills the one reused request m_details for each call.
 */
#include "audio/MixerLines.h"

#include <algorithm>
#include <cstring>

#include "shell/Reporter.h"
#include "shell/TextFormat.h"

namespace {

// One mixer per sound card here, and the virtual driver brings none of its
// own: a single mixer is the machine's one card and has lines to offer.
constexpr UINT kMinMixers = 1;

// Stops at the first NUL or after N bytes, so a name field filled to its end without a terminator
// is still read within its bounds.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

// The first control of the type whose flags have the uniform bit and, for a
// list, the multiple bit and at least one item; for a switch, not the
// multiple bit.
const MIXERCONTROL* FindControl(const std::vector<MIXERCONTROL>& controls, DWORD dwType, bool bList) {
    for (const MIXERCONTROL& control : controls) {
        if (control.dwControlType != dwType || (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) == 0) continue;
        const bool bMultiple = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0;
        if (bList ? bMultiple && control.cMultipleItems != 0 : !bMultiple) return &control;
    }
    return nullptr;
}

}  // namespace

// The struct sizes are set once here. With cChannels at 1, each request carries one value per list
// item, or one value for a switch.
CMixerLines::CMixerLines() {
    m_lineControls.cbStruct = sizeof(m_lineControls);
    m_lineControls.cbmxctrl = sizeof(MIXERCONTROL);
    m_details.cbStruct = sizeof(m_details);
    m_details.cChannels = 1;
}

void CMixerLines::FindRecordingLines() {
    // Reset first, so that a machine without mixers ends with no lines. The loop stops at the
    // first mixer with lines; when none has any, nMixer ends equal to the mixer count.
    nLines = 0;
    const UINT nCount = mixerGetNumDevs();
    if (nCount < kMinMixers) return;
    for (nMixer = 0; nMixer < nCount; ++nMixer) {
        ReadMixer();
        if (nLines > 0) return;
    }
}

void CMixerLines::ClearBuffers() {
    m_controls.clear();
    // Cleared together with m_controls, so that the list-control pointer never points into an
    // emptied vector.
    m_pControl = nullptr;
    m_listTexts.clear();
    m_values.clear();
    for (std::string& s : strShort) s.clear();
    for (std::string& s : strName) s.clear();
    for (std::string& s : strDevice) s.clear();
    nLines = 0;
    bMulti = 0;
    nMethod = kMixerMethodNone;
    nControls = 0;
    nItems = 0;
    dwMuteId.fill(0);
}

RecordingLineNames CMixerLines::Names() const {
    RecordingLineNames names;
    names.nLines = nLines;
    names.bMulti = bMulti;
    names.strDest = strName[kMixerDestIndex];
    names.strDestDevice = strDevice[kMixerDestIndex];
    // Copies no more than the name arrays hold, even if nLines were larger.
    for (int i = 0; i < nLines && i < kMaxMixerLines; ++i) {
        names.strLine[static_cast<std::size_t>(i)] = strName[static_cast<std::size_t>(i)];
        names.strDevice[static_cast<std::size_t>(i)] = strDevice[static_cast<std::size_t>(i)];
    }
    return names;
}

void CMixerLines::SetNames(int i, const MIXERLINE& line) {
    strShort[i] = FieldText(line.szShortName);
    strName[i] = FieldText(line.szName);
    strDevice[i] = FieldText(line.Target.szPname);
}

// A failure leaves this mixer without lines: the search moves on.
void CMixerLines::ReadMixer() {
    // Cleared first, so that a mixer that fails keeps nothing left over from the one before it.
    ClearBuffers();
    MIXERCAPS caps{};
    MMRESULT nResult = mixerGetDevCaps(nMixer, &caps, sizeof(caps));
    if (nResult != MMSYSERR_NOERROR) {
        ReportMultimediaError(nResult, StrPrintf("mixerGetDevCaps(%u,...)", nMixer));
        return;
    }
    // A mixer with no destination at index nDest is skipped without a report.
    if (caps.cDestinations <= nDest) return;
    MIXERLINE dest{};
    dest.cbStruct = sizeof(dest);
    dest.dwDestination = nDest;
    nResult = mixerGetLineInfo(nMixer, &dest, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_DESTINATION);
    if (nResult != MMSYSERR_NOERROR) {
        ReportMultimediaError(nResult, StrPrintf("mixerGetLineInfo(%u,[%u],..._DESTINATION)", nMixer, nDest));
        return;
    }
    // The destination's names go to slot kMixerDestIndex, past the ten line slots.
    SetNames(kMixerDestIndex, dest);
    const Found list = TryListMethod(dest);
    // The mute method runs only when the list method found nothing. A failed list read ends this
    // mixer without trying the switches.
    if (list == Found::kLines) {
        nMethod = kMixerMethodList;
    } else if (list == Found::kNone && TryMuteMethod(dest) == Found::kLines) {
        nMethod = kMixerMethodMute;
    } else {
        nLines = 0;
    }
}

bool CMixerLines::ReadControls(const MIXERLINE& line, std::vector<MIXERCONTROL>& controls) {
    // The buffer is sized to the line's control count. The request's pointer is cleared after the
    // call, so it never keeps an address into a vector that may be refilled later.
    controls.assign(line.cControls, MIXERCONTROL{});
    m_lineControls.dwLineID = line.dwLineID;
    m_lineControls.cControls = line.cControls;
    m_lineControls.pamxctrl = controls.data();
    const MMRESULT nResult = mixerGetLineControls(nMixer, &m_lineControls, MIXER_OBJECTF_MIXER | MIXER_GETLINECONTROLSF_ALL);
    m_lineControls.pamxctrl = nullptr;
    if (nResult != MMSYSERR_NOERROR) {
        ReportMultimediaError(nResult, StrPrintf("mixerGetLineControls(%u,[%08Xx],..._ALL)", nMixer, line.dwLineID));
        return false;
    }
    return true;
}

CMixerLines::Found CMixerLines::TryListMethod(const MIXERLINE& dest) {
    nControls = dest.cControls;
    if (nControls == 0) return Found::kNone;
    if (!ReadControls(dest, m_controls)) return Found::kFailed;
    // A MIXER-type list lets several items be chosen at once, so it is preferred. The MUX type
    // that follows allows one choice only.
    bMulti = 1;
    m_pControl = FindControl(m_controls, MIXERCONTROL_CONTROLTYPE_MIXER, true);
    if (m_pControl == nullptr) {
        bMulti = 0;
        m_pControl = FindControl(m_controls, MIXERCONTROL_CONTROLTYPE_MUX, true);
    }
    if (m_pControl == nullptr) return Found::kNone;

    nItems = m_pControl->cMultipleItems;
    m_listTexts.assign(nItems, MIXERCONTROLDETAILS_LISTTEXT{});
    // Every item gets a value slot, so that setting the selection writes the whole list and not
    // just the first ten items.
    m_values.assign(nItems, 0);
    MMRESULT nResult = Details(DetailsOp::kListText, m_pControl->dwControlID, nItems, m_listTexts.data());
    if (nResult != MMSYSERR_NOERROR) {
        ReportMultimediaError(nResult, StrPrintf("mixerGetControlDetails(%u,[%Xx],..._LISTTEXT)", nMixer,
                                                 m_pControl->dwControlID));
        return Found::kFailed;
    }
    // Only the first ten items become lines. For example, 12 items give nLines 10, and items 10
    // and 11 are kept only in m_values.
    const int n = static_cast<int>(std::min<UINT>(nItems, kMaxMixerLines));
    for (int i = 0; i < n; ++i) {
        strName[i] = FieldText(m_listTexts[i].szName);
        MIXERLINE line{};
        line.cbStruct = sizeof(line);
        // For these list controls, dwParam1 holds the source line's ID, which is looked up to get
        // its short name and device.
        line.dwLineID = m_listTexts[i].dwParam1;
        nResult = mixerGetLineInfo(nMixer, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_LINEID);
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, StrPrintf("mixerGetLineInfo(%u,[%08Xx],..._LINEID)", nMixer,
                                                     m_listTexts[i].dwParam1));
            return Found::kFailed;
        }
        strShort[i] = FieldText(line.szShortName);
        strDevice[i] = FieldText(line.Target.szPname);
    }
    nLines = n;
    return Found::kLines;
}

CMixerLines::Found CMixerLines::TryMuteMethod(const MIXERLINE& dest) {
    int n = 0;
    std::vector<MIXERCONTROL> controls;
    // Line i is the i-th source that has a mute switch, not the i-th source: sources without a
    // switch are skipped. The search stops once ten have been found.
    for (DWORD s = 0; s < dest.cConnections && n < kMaxMixerLines; ++s) {
        MIXERLINE source{};
        source.cbStruct = sizeof(source);
        source.dwDestination = nDest;
        source.dwSource = s;
        const MMRESULT nResult = mixerGetLineInfo(nMixer, &source, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_SOURCE);
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, StrPrintf("mixerGetLineInfo(%u,[%u,%u],..._SOURCE)", nMixer, nDest, s));
            return Found::kFailed;
        }
        // A line without controls has no switch to look for (and the call
        // refuses an empty request).
        if (source.cControls == 0) continue;
        if (!ReadControls(source, controls)) return Found::kFailed;
        const MIXERCONTROL* pMute = FindControl(controls, MIXERCONTROL_CONTROLTYPE_MUTE, false);
        if (pMute == nullptr) continue;
        dwMuteId[n] = pMute->dwControlID;
        SetNames(n, source);
        ++n;
    }
    if (n == 0) return Found::kNone;
    nLines = n;
    // Each switch works on its own, so any number of lines can be chosen.
    bMulti = 1;
    return Found::kLines;
}

// The item size follows the operation: list texts, or one DWORD per value. The data pointer is
// cleared afterwards, as with the controls request.
MMRESULT CMixerLines::Details(DetailsOp op, DWORD dwControlID, DWORD cItems, void* pDetails) {
    m_details.dwControlID = dwControlID;
    m_details.cMultipleItems = cItems;
    m_details.cbDetails = op == DetailsOp::kListText ? sizeof(MIXERCONTROLDETAILS_LISTTEXT) : sizeof(DWORD);
    m_details.paDetails = pDetails;
    MMRESULT nResult = MMSYSERR_NOERROR;
    switch (op) {
    case DetailsOp::kListText:
        nResult = mixerGetControlDetails(nMixer, &m_details, MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_LISTTEXT);
        break;
    case DetailsOp::kGetValue:
        nResult = mixerGetControlDetails(nMixer, &m_details, MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE);
        break;
    case DetailsOp::kSetValue:
        nResult = mixerSetControlDetails(nMixer, &m_details, MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE);
        break;
    }
    m_details.paDetails = nullptr;
    return nResult;
}

bool CMixerLines::GetSelection(MixerSelection& flags) {
    // With no lines, flags is left untouched and the call still succeeds.
    if (nLines == 0) return true;
    flags.fill(0);
    if (nMethod == kMixerMethodList) {
        const MMRESULT nResult = Details(DetailsOp::kGetValue, m_pControl->dwControlID, nItems, m_values.data());
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, StrPrintf("mixerGetControlDetails(%u,[%Xx],..._VALUE)", nMixer,
                                                     m_pControl->dwControlID));
            return false;
        }
        // A nonzero item value means the line is chosen. m_values keeps every item as read, and
        // SetSelection writes these back for items past the lines.
        for (int i = 0; i < nLines; ++i) flags[i] = m_values[i] != 0 ? 1 : 0;
        return true;
    }
    for (int i = 0; i < nLines; ++i) {
        DWORD dwMute = 0;
        const MMRESULT nResult = Details(DetailsOp::kGetValue, dwMuteId[i], 0, &dwMute);
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, StrPrintf("mixerGetControlDetails(%u,[%Xx],..._VALUE)", nMixer, dwMuteId[i]));
            return false;
        }
        // An unmuted source counts as chosen.
        flags[i] = dwMute == 0 ? 1 : 0;
    }
    return true;
}

bool CMixerLines::SetSelection(const MixerSelection& flags) {
    if (nLines == 0) return true;
    if (nMethod == kMixerMethodList) {
        bool bChosen = false;
        for (int i = 0; i < nLines; ++i) {
            m_values[i] = flags[i] ? 1 : 0;
            bChosen |= flags[i] != 0;
        }
        // Items beyond the lines keep what was last read, but a single-choice
        // list takes one item only: a chosen line replaces a choice there.
        std::vector<DWORD> values = m_values;
        if (!bMulti && bChosen) std::fill(values.begin() + nLines, values.end(), 0);
        const MMRESULT nResult = Details(DetailsOp::kSetValue, m_pControl->dwControlID, nItems, values.data());
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, StrPrintf("mixerSetControlDetails(%u,[%Xx],..._VALUE)", nMixer,
                                                     m_pControl->dwControlID));
            return false;
        }
        return true;
    }
    for (int i = 0; i < nLines; ++i) {
        // The flag is inverted: a chosen line is unmuted. The loop stops at the first failure, so
        // switches already written by then stay changed.
        DWORD dwMute = flags[i] ? 0 : 1;
        const MMRESULT nResult = Details(DetailsOp::kSetValue, dwMuteId[i], 0, &dwMute);
        if (nResult != MMSYSERR_NOERROR) {
            ReportMultimediaError(nResult, StrPrintf("mixerSetControlDetails(%u,[%Xx],..._VALUE)", nMixer, dwMuteId[i]));
            return false;
        }
    }
    return true;
}
