// The sound card's recording lines for the whole run: start-up reads them
// (IMixerLines) and the view's engine switches them around a sound-board
// recording (IRecordingLines). The recording-parameters dialog reads the
// names from Mixer(). Main thread only.
#pragma once

#include "app/SoundDevices.h"
#include "audio/RecordingLines.h"

class CCardMixerLines final : public CRecordingLines, public IMixerLines {
public:
    void ReadMixerLines() override { Mixer().FindRecordingLines(); }
    RecordingLineNames LineNames() const override { return Mixer().Names(); }
};
