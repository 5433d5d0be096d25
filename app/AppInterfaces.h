// The application's sides, one per part that works with it: the main view
// (and its sound-device transport), the driver transport, the job runner
// and the main frame with its commands and dialogs. Each part is given
// only the side it needs; CVocaryxApp implements all of them. Main thread
// only.
#pragma once

#include "app/JobState.h"
#include "audio/DriverChannel.h"
#include "audio/RcdSrcParams.h"
#include "platform/base/WinTypes.h"

class CFileWave;
class CHostServices;
class CRecentFileList;
class CSettings;
class CVocaryxDoc;
class CVocaryxView;
class IAppSystem;
class IPreferredDevices;
class WrkFile;

// What the main view and its sound-device transport work on.
class IViewHost {
public:
    virtual ~IViewHost() = default;
    virtual CHostServices& Host() = 0;
    virtual IAppSystem& System() = 0;
    virtual IPreferredDevices& Preferred() = 0;
    virtual CSettings& Settings() = 0;
    virtual WrkFile& WorkFile() = 0;
    virtual CFileWave& OpenedFile() = 0;
    // The recording parameters of the settings (a schedule job brings its own).
    virtual RcdSrcParams RecordingParams() const = 0;
    virtual const JobState& Job() const = 0;
    // Start-up has finished and the view may show its states.
    virtual bool IsUIReady() const = 0;
    virtual bool IsDriverUsable() const = 0;
    // The registered message that the driver and the instances send.
    virtual UINT RegisteredMessage() const = 0;
    // The driver's lost messages and seconds, read from the shared record
    // under its semaphore.
    virtual void ReadLostSound(LONG* pnMessages, float* pfSeconds) = 0;
    // The start message when no job runner takes it.
    virtual void OnStart() = 0;
    // The "Options" dialogs; true when closed with OK.
    virtual bool OpenSettings() = 0;
    virtual bool OpenRecordingSource() = 0;
    // "Schedule..." and "View Log...".
    virtual void OpenSchedule() = 0;
    virtual void OpenLog() = 0;
};

// What the driver transport records through.
class IDriverHost {
public:
    virtual ~IDriverHost() = default;
    virtual WrkFile& WorkFile() = 0;
    virtual bool IsDriverUsable() const = 0;
    // The shared objects of start-up and what the driver check found.
    virtual DriverLink Driver() const = 0;
};

// What the job runner changes and asks.
class IJobHost {
public:
    virtual ~IJobHost() = default;
    virtual JobState& Job() = 0;
    virtual CHostServices& Host() = 0;
    virtual const CSettings& Settings() const = 0;
    virtual RcdSrcParams RecordingParams() const = 0;
    // Without a display nothing stays open after a job.
    virtual bool IsHeadless() const = 0;
    // The process's exit status.
    virtual int ExitCode() const = 0;
    virtual void SetExitCode(int nCode) = 0;
    // The start message when the command line asked for no job.
    virtual void OnStart() = 0;
};

// What the main frame, its "File" commands and its dialogs reach: the view
// and the document (null before start-up made them and after shutdown),
// the recent files, the settings, the host's choosers and the job.
class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    virtual CVocaryxView* View() = 0;
    virtual CVocaryxDoc* Document() = 0;
    virtual CRecentFileList& RecentFiles() = 0;
    virtual CSettings& Settings() = 0;
    virtual CHostServices& Host() = 0;
    virtual JobState& Job() = 0;
    // Nothing plays, records or runs as a job.
    virtual bool IsIdle() = 0;
};
