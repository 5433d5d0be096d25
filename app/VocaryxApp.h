// The one application object: owns the program-wide state (settings, work
// file, recording parameters, command line, the objects shared with the
// driver and the other instances) and runs start-up and shutdown. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "app/AppSystem.h"
#include "app/DriverCheck.h"
#include "app/HostServices.h"
#include "app/SoundDevices.h"
#include "audio/RcdSrcParmHolder.h"
#include "contract/SharedRecord.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "shell/CmdLine.h"
#include "storage/CFileWave.h"
#include "storage/WrkFile.h"

class CVocaryxView;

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
};

// The log's automatic deletion of old entries; none until the log exists.
class ILogMaintenance {
public:
    virtual ~ILogMaintenance() = default;
    virtual void RemoveOldEntries() = 0;
};

class CVocaryxApp {
public:
    explicit CVocaryxApp(AppEnvironment env);
    ~CVocaryxApp();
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
    void OnStart();
    // "SetThreadPriority" from HighPriority; reports a failure and goes on.
    void ApplyThreadPriority();
    void NotifyDriver();

    void SetLogMaintenance(ILogMaintenance* pLog) { m_pLogMaintenance = pLog; }

    // State of the run, for the view and the tests.
    BOOL m_bUIReady = 0;
    CSettings m_settings;
    BOOL m_bSettingsLoaded = 0;
    CFileWave m_openedFile;
    WrkFile m_workFile;
    CRcdSrcParmHolder m_rcdSrcParams;
    CmdLineParams m_cmdLine;
    CRegCache m_userKey;
    CRegCache m_machineKey;
    BOOL m_bDriverUsable = 0;
    DriverLink m_driver;
    HANDLE m_hMapping = nullptr;
    UINT m_uMsg = 0;
    HANDLE m_hSharedSemaphore = nullptr;
    HANDLE m_hRegistrySemaphore = nullptr;
    DWORD m_dwHighWater = kBlockAreaStart;
    std::string m_strMono, m_strStereo, m_strPause, m_strContinue, m_strUnsaved;
    SharedRecord* m_pShared = nullptr;
    CVocaryxView* m_pView = nullptr;

    // Whether this instance added itself to the instance counter, and was
    // the first to do so.
    BOOL m_bCountedIn = 0;
    BOOL m_bFirstInstance = 0;
    // The exit status that the start message or a job asked for.
    int m_nExitCode = 0;

    AppEnvironment& Env() { return m_env; }

private:
    BOOL StartUpToSharedObjects(int argc, const char* const* argv);
    void LoadAndFixSettings();
    BOOL OpenSharedMemory();
    void CountInstance();
    void CountOutAndRestore();
    void CloseSharedObjects();

    AppEnvironment m_env;
    ILogMaintenance* m_pLogMaintenance = nullptr;
    std::unique_ptr<CVocaryxView> m_pOwnedView;
    BOOL m_bEventSoundsOff = 0;
    BOOL m_bExited = 0;
};
