// What the audio engine needs of the program around it: the view's refresh,
// the job runner's hooks, the recording's questions and the store that
// takes recorded blocks. Main thread only.
#pragma once

#include "audio/RcdSrcParams.h"
#include "contract/CBH.h"
#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

class IEngineHost {
public:
    virtual ~IEngineHost() = default;
    virtual void RefreshView() = 0;

    // The job runner's side: a job is being started (a failure then does
    // not end it), a playback or recording ended because of an error, and
    // the operation has ended. The runner fills these; without one they do
    // nothing.
    virtual BOOL IsJobStarting() { return FALSE; }
    virtual void SetJobFailed() {}
    virtual void EndJob() {}
    // The first sound of a sound-card recording arrived; it began at dwTick.
    virtual void OnRecordingBegan(DWORD /*dwTick*/) {}
    // A command-line job with a duration runs: playback starts again when
    // it reaches its end.
    virtual BOOL RepeatsPlayback() { return FALSE; }

    // The recording parameters now in force.
    virtual const RcdSrcParams& RecordingParams() = 0;
    // The next recording replaces the current one (not appending).
    virtual BOOL IsNewRecording() { return TRUE; }
    // Asks before an unsaved recording is overwritten; false: do not start.
    virtual BOOL MayOverwrite() { return TRUE; }
    // The view has a document (a stopped recording goes back to the start).
    virtual BOOL HasDocument() { return TRUE; }
};

// Where recorded blocks go: the work file.
class IRecordingStore {
public:
    virtual ~IRecordingStore() = default;
    // The format a recording is made in: the one held when appending.
    virtual void GetRecordFormat(WAVEFORMATEX* pwf, bool bNewRecording) = 0;
    // Throws the current recording away for a new one.
    virtual void ResetRecording() = 0;
    // Stores one event; false when the store refuses it (it has reported why).
    virtual bool WriteEvent(const CBH* pCbh) = 0;
    // The recording has ended.
    virtual void FinishRecording() = 0;
};

// The recording lines of the sound card's mixer.
class IRecordingLines {
public:
    virtual ~IRecordingLines() = default;
    // Remembers the current selection and switches on the parameters'
    // lines; false when nothing was changed.
    virtual bool SelectLines(const RcdSrcParams& params) = 0;
    // Puts back what SelectLines remembered.
    virtual void RestoreLines() = 0;
};

// The job runner's hooks into the engine: a job is being started, a
// playback or recording ended because of an error, and the operation ended.
// The runner installs its implementation; without one the engine runs jobs
// by nobody. Main thread only.
class IEngineJobHooks {
public:
    virtual ~IEngineJobHooks() = default;
    virtual BOOL IsJobStarting() = 0;  // bJobStarting
    virtual void SetJobFailed() = 0;   // sets bJobFailed
    virtual void EndJob() = 0;
    virtual void OnRecordingBegan(DWORD dwTick) = 0;
};
