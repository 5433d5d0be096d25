// The one application object: owns the program-wide state (settings, work
// file, recording parameters, command line, the objects shared with the
// driver and the other instances) and runs start-up and shutdown. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "app/AppInterfaces.h"
#include "app/AppSystem.h"
#include "app/DriverCheck.h"
#include "app/HostServices.h"
#include "app/JobState.h"
#include "app/RecentFileList.h"
#include "app/ViewInterfaces.h"
#include "app/SoundDevices.h"
#include "audio/RcdSrcParmHolder.h"
#include "contract/SharedRecord.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "storage/CFileWave.h"
#include "storage/RecoveryJournal.h"
#include "storage/WrkFile.h"

class CVocaryxApp;
class CVocaryxDoc;
class CVocaryxView;

// With a display, its loop: it shows the main window over the view and
// drives the application's message loop until a quit is posted.
class IDisplayLoop {
public:
    virtual ~IDisplayLoop() = default;
    // After start-up; the quit's exit code.
    virtual int RunWindow(IFrameHost& app) = 0;
};

// Outside the program: the system calls, the sound devices and the host.
// Each must outlive the application object.
struct AppEnvironment {
    IAppSystem& system;
    IWaveOutDevices& waveOut;
    IMixerLines& mixer;
    IPreferredDevices& preferred;
    IEventSounds& eventSounds;
    CHostServices& host;
    bool bHeadless = true;
    // Null: the application runs its message loop itself.
    IDisplayLoop* pDisplay = nullptr;
};

// What the program adds to the main view once it exists (the document, the
// transport, the job runner); none leaves the view on its own, as tests of
// start-up do.
class IViewAttachment {
public:
    virtual ~IViewAttachment() = default;
    // Right after the view is created, before its first showing.
    virtual void Attach(CVocaryxApp& app, CVocaryxView& view) = 0;
    // At shutdown, before the view goes.
    virtual void Detach() = 0;
    // Nothing plays, records or runs as a job, and no device work is pending.
    virtual bool IsIdle() = 0;
};

// The parts around it see it through their own sides (app/AppInterfaces.h);
// the program-wide state is its own.
class CVocaryxApp final : public IViewHost, public IDriverHost, public IJobHost, public IFrameHost {
public:
    explicit CVocaryxApp(AppEnvironment env);
    ~CVocaryxApp() override;
    CVocaryxApp(const CVocaryxApp&) = delete;
    CVocaryxApp& operator=(const CVocaryxApp&) = delete;

    // Start-up; false ends the program at once (ExitInstance still runs).
    BOOL InitInstance(int argc, const char* const* argv);
    // Shutdown. Safe after a start-up that stopped at any step; a second
    // call does nothing.
    void ExitInstance();
    // Start-up, the message loop until the program quits, shutdown; the
    // process's exit status.
    int Run(int argc, const char* const* argv);

    // The start message (code 4) as the view passes it on.
    void OnStart() override;
    // "SetThreadPriority" from HighPriority; reports a failure and goes on.
    void ApplyThreadPriority();
    void NotifyDriver();
    // Switches the system's event sounds off (bOff) or back on for this
    // instance; only a change of this instance's state counts, and only the
    // first instance to switch them off and the last to switch them on
    // touch them (nSoundsOff in the shared record).
    void SwitchSystemSounds(BOOL bOff);

    void SetViewAttachment(IViewAttachment* pParts) { m_pViewAttachment = pParts; }

    // A job from the command line or the schedule runs (its end included).
    BOOL JobRuns() const { return m_job.Runs(); }
    // Nothing plays, records or runs as a job (the parts' answer once they
    // are attached).
    bool IsIdle() override;

    AppEnvironment& Env() { return m_env; }

    // The sides' questions, answered for everyone who holds the application.
    CHostServices& Host() override { return m_env.host; }
    IAppSystem& System() override { return m_env.system; }
    IPreferredDevices& Preferred() override { return m_env.preferred; }
    CSettings& Settings() override { return m_settings; }
    const CSettings& Settings() const override { return m_settings; }
    WrkFile& WorkFile() override { return m_workFile; }
    CFileWave& OpenedFile() override { return m_openedFile; }
    RcdSrcParams RecordingParams() const override { return m_rcdSrcParams.Params(); }
    JobState& Job() override { return m_job; }
    const JobState& Job() const override { return m_job; }
    bool IsUIReady() const override { return m_bUIReady != 0; }
    bool IsDriverUsable() const override { return m_bDriverUsable != 0; }
    UINT RegisteredMessage() const override { return m_uMsg; }
    void ReadLostSound(LONG* pnMessages, float* pfSeconds) override;
    DriverLink Driver() const override;
    bool IsHeadless() const override { return m_env.bHeadless; }
    int ExitCode() const override { return m_nExitCode; }
    void SetExitCode(int nCode) override { m_nExitCode = nCode; }
    CVocaryxView* View() override { return m_pView; }
    CVocaryxDoc* Document() override { return m_pDoc; }
    CRecentFileList& RecentFiles() override { return m_recentFiles; }
    bool OpenSettings() override;
    bool OpenRecordingSource() override;
    void OpenSchedule() override;
    void OpenLog() override;

    // For the settings sheet's apply step and the recording-source dialog.
    CRcdSrcParmHolder& RecordingSource() { return m_rcdSrcParams; }
    // The product key's cache, for the schedule window's column widths.
    CRegCache& UserKey() { return m_userKey; }
    // The work file's recordings from now on are followed for recovery
    // after a crash; once its files are usable.
    void FollowRecordingsForRecovery();

    // For the tests: the mapped shared record (null when none), which they
    // write as the driver would, and whether this instance was the first to
    // count itself in.
    SharedRecord* Shared() const { return m_pShared; }
    bool IsFirstInstance() const { return m_bFirstInstance != 0; }
    // For the system report.
    bool HasRegistrySemaphore() const { return m_hRegistrySemaphore != nullptr; }

private:
    BOOL StartUpToSharedObjects(int argc, const char* const* argv);
    void LoadAndFixSettings();
    BOOL OpenSharedMemory();
    // The shared-memory semaphore, waited for at most kSharedLockWaitMs;
    // false, reported, when it could not be taken.
    bool LockSharedRecord();
    static constexpr DWORD kSharedLockWaitMs = 3000;
    // After one wait ran out the holder is taken to be stuck and later waits
    // are short, so that the steps of ending do not each stand still; a
    // hold that succeeds ends that.
    static constexpr DWORD kStuckSharedLockWaitMs = 100;
    DWORD SharedLockWaitMs() const { return m_bSharedLockStuck ? kStuckSharedLockWaitMs : kSharedLockWaitMs; }
    void CountInstance();
    void CountOutAndRestore();
    void CloseSharedObjects();

    AppEnvironment m_env;
    BOOL m_bUIReady = 0;
    CSettings m_settings;
    BOOL m_bSettingsLoaded = 0;
    CFileWave m_openedFile;
    // Declared before the work file, which points at it.
    CRecoveryJournal m_recovery;
    WrkFile m_workFile;
    CRcdSrcParmHolder m_rcdSrcParams;
    JobState m_job;
    CRegCache m_userKey;
    CRegCache m_machineKey;
    BOOL m_bDriverUsable = 0;
    DriverLink m_driver;
    HANDLE m_hMapping = nullptr;
    UINT m_uMsg = 0;
    HANDLE m_hSharedSemaphore = nullptr;
    HANDLE m_hRegistrySemaphore = nullptr;
    SharedRecord* m_pShared = nullptr;
    CVocaryxView* m_pView = nullptr;
    CVocaryxDoc* m_pDoc = nullptr;
    CRegCache m_recentKey;
    CRecentFileList m_recentFiles;
    // Whether this instance added itself to the instance counter, and was
    // the first to do so.
    BOOL m_bCountedIn = 0;
    bool m_bSharedLockStuck = false;
    BOOL m_bFirstInstance = 0;
    // The exit status that the start message or a job asked for.
    int m_nExitCode = 0;

    IViewAttachment* m_pViewAttachment = nullptr;
    std::unique_ptr<CVocaryxView> m_pOwnedView;
    std::unique_ptr<CVocaryxDoc> m_pOwnedDoc;
    std::unique_ptr<IViewDocument> m_pViewDoc;
    BOOL m_bEventSoundsOff = 0;
    BOOL m_bExited = 0;
};
