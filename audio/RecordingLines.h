// The engine's side of the sound card's recording lines: before a
// sound-board recording that names its lines, the card's selection is saved
// and the recording's lines are switched on; after it, the saved selection
// goes back. Owns the lines found at start-up. Main thread only.
#pragma once

#include "audio/EngineHost.h"
#include "audio/MixerLines.h"

class CRecordingLines : public IRecordingLines {
public:
    CMixerLines& Mixer() { return m_mixer; }
    const CMixerLines& Mixer() const { return m_mixer; }

    // Nothing changes without lines, or when the card's selection could not
    // be read (it could not be put back).
    bool SelectLines(const RcdSrcParams& params) override;
    void RestoreLines() override;

private:
    CMixerLines m_mixer;
    MixerSelection m_SavedMixerSel{};
};
