#include "audio/RecordingLines.h"

#include <algorithm>

bool CRecordingLines::SelectLines(const RcdSrcParams& params) {
    if (m_mixer.nLines == 0) return false;
    if (!m_mixer.GetSelection(m_SavedMixerSel)) return false;
    MixerSelection chosen{};
    std::copy(std::begin(params.bLine), std::end(params.bLine), chosen.begin());
    // Even a failed write may have switched some lines: the saved selection
    // goes back in any case.
    m_mixer.SetSelection(chosen);
    return true;
}

void CRecordingLines::RestoreLines() { m_mixer.SetSelection(m_SavedMixerSel); }
