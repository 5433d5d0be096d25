// What the main view drives and asks: the transport engine (playback and
// recording), the job runner and the document; and the window that shows it. Each is filled by its own
// component; the view works with any of them missing. Main thread only.
#pragma once

#include "platform/base/WinTypes.h"

class CMarkers;

class ITransportEngine {
public:
    virtual ~ITransportEngine() = default;
    virtual void StartPlaying() = 0;
    virtual void StartRecording() = 0;
    virtual void PauseOrContinue() = 0;
    virtual void Stop() = 0;
    // Stops a playback that starts again once it has fully stopped.
    virtual void RestartPlayback() { Stop(); }
    // Code 0 of the registered message: the driver appended blocks.
    virtual void TakeDriverBlocks() = 0;
    // Timer 2: acknowledge the taken blocks to the driver.
    virtual void AcknowledgeBlocks() = 0;
    // Timer 3: is the driver of a running recording still there?
    virtual void WatchDriver() {}
    // Whether the output device is open, and restarting it at a byte.
    virtual BOOL IsOutputOpen() = 0;
    // Whether the input device is open: a stopped recording's device stays
    // open until its last buffer is back, and the recording is whole only
    // then.
    virtual BOOL IsInputOpen() { return FALSE; }
    virtual void RestartAt(ULONGLONG nByte) = 0;
    // The peak of the last played buffer.
    virtual LONG LastPlayedPeak() = 0;
};

class IJobRunner {
public:
    virtual ~IJobRunner() = default;
    // Code 4 of the registered message.
    virtual void OnStart() = 0;
    // Timer 1.
    virtual void OnJobTimer() = 0;
    // "Interrupt work".
    virtual void Interrupt() = 0;
    // The running job's stop time, milliseconds of the local day.
    virtual DWORD StopTimeOfDayMs() = 0;
};

class IViewDocument {
public:
    virtual ~IViewDocument() = default;
    virtual BOOL HasPath() = 0;
    virtual BOOL HasUnsavedData() = 0;
    // Puts the unsaved mark into the title.
    virtual void UpdateTitle() = 0;
    // The opened file's normalization as it was saved; not 0 makes the
    // normalization read-only.
    virtual int SavedNormalization() = 0;
    // "Save selection as": the part between the markers of a sound dLength
    // seconds long. False when nothing was saved.
    virtual BOOL SaveSelection(const CMarkers& markers, double dLength) = 0;
};

// The window that shows the view: told after every refresh, it reads the
// view's states and texts and shows what changed.
class IViewRenderer {
public:
    virtual ~IViewRenderer() = default;
    virtual void OnViewRefreshed() = 0;
};
