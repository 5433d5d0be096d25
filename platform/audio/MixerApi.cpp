// The mixer calls on the installed backend's description. Each call can be
// made to fail by name (FaultInjection.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/audio/MixerBackend.h"
#include "platform/base/FaultInjection.h"

namespace platform {

namespace {

// Every call loads this pointer afresh. It stays null until SetMixerBackend stores one, and while
// it is null the calls report no mixers or MMSYSERR_NODRIVER. Nothing here deletes what it points
// to.
std::atomic<IMixerBackend*> g_pBackend{nullptr};

// The buffer is zeroed first and at most N - 1 bytes are copied, so the result always ends in a
// NUL and a long name is cut short. For example, a 20-character name in a 16-byte field keeps its
// first 15 characters.
template <std::size_t N>
void CopyName(char (&dest)[N], const std::string& src) {
    std::memset(dest, 0, N);
    std::memcpy(dest, src.data(), std::min(src.size(), N - 1));
}

// Each call takes a fresh description from the backend. The handle is the mixer number itself,
// because MIXER_OBJECTF_MIXER adds no bits. Any number at or past Count() gives
// MMSYSERR_BADDEVICEID before the backend is asked.
MMRESULT Describe(HMIXEROBJ hmxobj, MixerDesc* pDesc) {
    IMixerBackend* pBackend = g_pBackend.load();
    if (!pBackend) return MMSYSERR_NODRIVER;
    if (hmxobj >= pBackend->Count()) return MMSYSERR_BADDEVICEID;
    return pBackend->Describe(static_cast<UINT>(hmxobj), pDesc);
}

// The line with that id, or null.
const MixerLineDesc* FindLine(const MixerDesc& desc, DWORD dwLineID, DWORD* pdwDest, DWORD* pdwSource) {
    // A high word of 0xFFFF marks a destination line, and its index is in the low word. Any other
    // high word is the destination index, and the low word is the source index. For example,
    // 0xFFFF0002 is destination 2, and 0x00010003 is source 3 of destination 1.
    const DWORD d = (dwLineID >> 16) == 0xFFFF ? (dwLineID & 0xFFFF) : (dwLineID >> 16);
    if (d >= desc.destinations.size()) return nullptr;
    *pdwDest = d;
    // A destination line reports source 0 so that both outputs are always set on success.
    if ((dwLineID >> 16) == 0xFFFF) {
        *pdwSource = 0;
        return &desc.destinations[d].line;
    }
    const DWORD s = dwLineID & 0xFFFF;
    if (s >= desc.destinations[d].sources.size()) return nullptr;
    *pdwSource = s;
    return &desc.destinations[d].sources[s];
}

// The search runs through each destination's own line and then its sources, in order. The first
// match wins, so a duplicated id always resolves to the earliest control.
const MixerControlDesc* FindControl(const MixerDesc& desc, DWORD dwControlID) {
    auto search = [dwControlID](const MixerLineDesc& line) -> const MixerControlDesc* {
        for (const MixerControlDesc& control : line.controls) {
            if (control.dwControlID == dwControlID) return &control;
        }
        return nullptr;
    };
    for (const MixerDestinationDesc& dest : desc.destinations) {
        if (const MixerControlDesc* p = search(dest.line)) return p;
        for (const MixerLineDesc& source : dest.sources) {
            if (const MixerControlDesc* p = search(source)) return p;
        }
    }
    return nullptr;
}

// The whole record is zeroed and the bounds are fixed at 0 to 1. mixerSetControlDetails turns
// every value into 0 or 1, so every control is a switch or a list of switches. cMultipleItems is
// zero for a plain switch.
void FillControl(const MixerControlDesc& control, MIXERCONTROL* p) {
    std::memset(p, 0, sizeof(*p));
    p->cbStruct = sizeof(MIXERCONTROL);
    p->dwControlID = control.dwControlID;
    p->dwControlType = control.dwControlType;
    p->fdwControl = control.fdwControl;
    p->cMultipleItems = static_cast<DWORD>(control.items.size());
    CopyName(p->szShortName, control.strShortName);
    CopyName(p->szName, control.strName);
    p->Bounds.s1.lMaximum = 1;
}

}  // namespace

// Storing null makes later calls behave as if no mixer were installed.
void SetMixerBackend(IMixerBackend* pBackend) { g_pBackend.store(pBackend); }

}  // namespace platform

using namespace platform;

UINT mixerGetNumDevs() {
    IMixerBackend* pBackend = g_pBackend.load();
    return pBackend ? pBackend->Count() : 0;
}

MMRESULT mixerGetDevCaps(UINT_PTR uMxId, MIXERCAPS* pmxcaps, UINT cbmxcaps) {
    if (int nFault = TakeFault("mixerGetDevCaps")) return static_cast<MMRESULT>(nFault);
    // The buffer must hold the whole record. Only the name and the destination count are filled;
    // the ids and the version stay zero.
    if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPS)) return MMSYSERR_INVALPARAM;
    MixerDesc desc;
    if (MMRESULT nResult = Describe(uMxId, &desc)) return nResult;
    std::memset(pmxcaps, 0, sizeof(MIXERCAPS));
    CopyName(pmxcaps->szPname, desc.strName);
    pmxcaps->cDestinations = static_cast<DWORD>(desc.destinations.size());
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ hmxobj, MIXERLINE* pmxl, DWORD fdwInfo) {
    if (int nFault = TakeFault("mixerGetLineInfo")) return static_cast<MMRESULT>(nFault);
    if (!pmxl || pmxl->cbStruct < sizeof(MIXERLINE)) return MMSYSERR_INVALPARAM;
    MixerDesc desc;
    if (MMRESULT nResult = Describe(hmxobj, &desc)) return nResult;
    DWORD d = 0, s = 0;
    const MixerLineDesc* pLine = nullptr;
    bool bSource = false;
    // The query bits choose how the line is found: by destination index, by destination and source
    // index, or by line id. Any other value is rejected with MMSYSERR_INVALFLAG.
    switch (fdwInfo & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
        d = pmxl->dwDestination;
        if (d >= desc.destinations.size()) return MIXERR_INVALLINE;
        pLine = &desc.destinations[d].line;
        break;
    case MIXER_GETLINEINFOF_SOURCE:
        d = pmxl->dwDestination;
        s = pmxl->dwSource;
        if (d >= desc.destinations.size() || s >= desc.destinations[d].sources.size()) return MIXERR_INVALLINE;
        pLine = &desc.destinations[d].sources[s];
        bSource = true;
        break;
    case MIXER_GETLINEINFOF_LINEID:
        pLine = FindLine(desc, pmxl->dwLineID, &d, &s);
        if (!pLine) return MIXERR_INVALLINE;
        bSource = (pmxl->dwLineID >> 16) != 0xFFFF;
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    // The record is cleared, but the caller's cbStruct is kept.
    const DWORD cbStruct = pmxl->cbStruct;
    std::memset(pmxl, 0, sizeof(MIXERLINE));
    pmxl->cbStruct = cbStruct;
    pmxl->dwDestination = d;
    pmxl->dwSource = bSource ? s : 0;
    // The id is rebuilt from the indices, so a line found by index returns an id that works with
    // MIXER_GETLINEINFOF_LINEID and mixerGetLineControls.
    pmxl->dwLineID = bSource ? MixerSourceLineID(d, s) : MixerDestinationLineID(d);
    pmxl->dwComponentType = pLine->dwComponentType;
    pmxl->cChannels = pLine->cChannels;
    // A destination counts its sources as connections; a source has none.
    pmxl->cConnections = bSource ? 0 : static_cast<DWORD>(desc.destinations[d].sources.size());
    pmxl->cControls = static_cast<DWORD>(pLine->controls.size());
    CopyName(pmxl->szShortName, pLine->strShortName);
    CopyName(pmxl->szName, pLine->strName);
    pmxl->Target.dwType = pLine->dwTargetType;
    CopyName(pmxl->Target.szPname, pLine->strTargetName);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControls(HMIXEROBJ hmxobj, MIXERLINECONTROLS* pmxlc, DWORD fdwControls) {
    if (int nFault = TakeFault("mixerGetLineControls")) return static_cast<MMRESULT>(nFault);
    if (!pmxlc || pmxlc->cbmxctrl < sizeof(MIXERCONTROL) || !pmxlc->pamxctrl) return MMSYSERR_INVALPARAM;
    MixerDesc desc;
    if (MMRESULT nResult = Describe(hmxobj, &desc)) return nResult;
    switch (fdwControls & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
        DWORD d = 0, s = 0;
        const MixerLineDesc* pLine = FindLine(desc, pmxlc->dwLineID, &d, &s);
        if (!pLine) return MIXERR_INVALLINE;
        // cControls must match the line's count exactly, and a line with no controls is refused.
        // The caller's array must therefore hold all of them.
        if (pmxlc->cControls != pLine->controls.size() || pLine->controls.empty()) return MMSYSERR_INVALPARAM;
        for (std::size_t i = 0; i < pLine->controls.size(); ++i) FillControl(pLine->controls[i], &pmxlc->pamxctrl[i]);
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
        // The lookup covers every line of the mixer, so dwLineID is ignored here. Only one record
        // is written.
        const MixerControlDesc* pControl = FindControl(desc, pmxlc->dwControlID);
        if (!pControl) return MIXERR_INVALCONTROL;
        FillControl(*pControl, pmxlc->pamxctrl);
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerGetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    if (int nFault = TakeFault("mixerGetControlDetails")) return static_cast<MMRESULT>(nFault);
    if (!pmxcd || !pmxcd->paDetails || pmxcd->cChannels != 1) return MMSYSERR_INVALPARAM;
    MixerDesc desc;
    if (MMRESULT nResult = Describe(hmxobj, &desc)) return nResult;
    const MixerControlDesc* pControl = FindControl(desc, pmxcd->dwControlID);
    if (!pControl) return MIXERR_INVALCONTROL;
    // A list control takes one value per item, and a plain switch takes one value. For example, a
    // 3-item mux uses 3 DWORDs, and a mute uses 1.
    const std::size_t nItems = std::max<std::size_t>(pControl->items.size(), 1);
    // A list control must be given its exact item count; for a switch, cMultipleItems is not
    // checked.
    if (!pControl->items.empty() && pmxcd->cMultipleItems != pControl->items.size()) return MMSYSERR_INVALPARAM;
    switch (fdwDetails & MIXER_GETCONTROLDETAILSF_QUERYMASK) {
    case MIXER_GETCONTROLDETAILSF_LISTTEXT: {
        // cbDetails here is the size of one text record, and one record is written per item.
        if (pControl->items.empty() || pmxcd->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXT)) {
            return MMSYSERR_INVALPARAM;
        }
        auto* pTexts = static_cast<MIXERCONTROLDETAILS_LISTTEXT*>(pmxcd->paDetails);
        for (std::size_t i = 0; i < nItems; ++i) {
            std::memset(&pTexts[i], 0, sizeof(pTexts[i]));
            pTexts[i].dwParam1 = pControl->items[i].dwLineID;
            CopyName(pTexts[i].szName, pControl->items[i].strName);
        }
        return MMSYSERR_NOERROR;
    }
    case MIXER_GETCONTROLDETAILSF_VALUE: {
        if (pmxcd->cbDetails < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
        std::vector<DWORD> values;
        if (MMRESULT nResult = g_pBackend.load()->GetValues(static_cast<UINT>(hmxobj), pControl->dwControlID, &values)) {
            return nResult;
        }
        // If the backend returns a different number of values, the call fails before the caller's
        // buffer is touched.
        if (values.size() != nItems) return MMSYSERR_ERROR;
        auto* pValues = static_cast<DWORD*>(pmxcd->paDetails);
        std::copy(values.begin(), values.end(), pValues);
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    if (int nFault = TakeFault("mixerSetControlDetails")) return static_cast<MMRESULT>(nFault);
    if (!pmxcd || !pmxcd->paDetails || pmxcd->cChannels != 1 || pmxcd->cbDetails < sizeof(DWORD)) {
        return MMSYSERR_INVALPARAM;
    }
    // Only the value query, which is 0, is accepted. The get mask covers the same low bits as a
    // set request.
    if ((fdwDetails & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) {
        return MMSYSERR_INVALFLAG;
    }
    MixerDesc desc;
    if (MMRESULT nResult = Describe(hmxobj, &desc)) return nResult;
    const MixerControlDesc* pControl = FindControl(desc, pmxcd->dwControlID);
    if (!pControl) return MIXERR_INVALCONTROL;
    if (!pControl->items.empty() && pmxcd->cMultipleItems != pControl->items.size()) return MMSYSERR_INVALPARAM;
    const std::size_t nItems = std::max<std::size_t>(pControl->items.size(), 1);
    const auto* pValues = static_cast<const DWORD*>(pmxcd->paDetails);
    // nItems DWORDs are read from the caller, and any nonzero value becomes 1. For example, {0, 5,
    // 0} is sent as {0, 1, 0}.
    std::vector<DWORD> values(pValues, pValues + nItems);
    for (DWORD& v : values) v = v ? 1 : 0;
    // For a mux, {0, 1, 1} or {0, 0, 0} is refused. A MIXERCONTROL_CONTROLTYPE_MIXER list accepts
    // any number of selected items.
    if (pControl->dwControlType == MIXERCONTROL_CONTROLTYPE_MUX &&
        std::count(values.begin(), values.end(), 1u) != 1) {
        return MIXERR_INVALVALUE;  // a single-choice list takes exactly one
    }
    // The backend receives the normalized values and decides the result.
    return g_pBackend.load()->SetValues(static_cast<UINT>(hmxobj), pControl->dwControlID, values);
}
