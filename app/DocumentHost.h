// What the document needs of the main view and of the save dialog. The
// view implements it; tests give their own. Main thread only.
#pragma once

#include <string>

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

// The save dialog's answer: the file name and the output format (format
// tag 0: the sound's own format).
struct SaveChoice {
    std::string path;
    WAVEFORMATEX wfFormat{};
};

class IDocumentHost {
public:
    virtual ~IDocumentHost() = default;
    // Stops playing and recording.
    virtual void StopPlayingAndRecording() = 0;
    // Markers and position back to the start (Part of "New" and opening).
    virtual void ResetMarkersAndPosition() = 0;
    // "Saving: %s byte(s) rest"; 0 removes it.
    virtual void SetSavingProgress(ULONGLONG nRest) = 0;
    // The save dialog, started at the proposed name in folder and showing
    // wfFormat; nWarning is the message "Change..." shows once before the
    // format choice (0 for none). False when the user cancels.
    virtual bool ChooseSaveTarget(const std::string& folder, const std::string& name, const WAVEFORMATEX& wfFormat,
                                  UINT nWarning, SaveChoice* pChoice) = 0;
};
