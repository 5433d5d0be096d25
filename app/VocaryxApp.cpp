#include "app/VocaryxApp.h"

#include "app/CommandIds.h"
#include "app/OptionCommands.h"
#include "app/ScheduleWindows.h"
#include "app/VocaryxDoc.h"
#include "app/VocaryxView.h"
#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "platform/base/ErrorCodes.h"
#include "platform/base/ThreadPriority.h"
#include "platform/files/Path.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"
#include "platform/named/Semaphore.h"
#include "schedule/Log.h"
#include "settings/DesktopDevices.h"
#include "settings/RegistryLock.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"

namespace {

// The headless host has nothing to show without a job.
constexpr const char* kNeedsDisplayOrJob =
    "Vocaryx needs a display to run interactively, or a job on the command line: /Record, /Play or /S:.";

// What the view asks of the document.
class CViewDocument final : public IViewDocument {
public:
    explicit CViewDocument(CVocaryxDoc& doc) : m_doc(doc) {}
    BOOL HasPath() override { return !m_doc.GetPathName().empty(); }
    BOOL HasUnsavedData() override { return m_doc.IsModified(); }
    // The title goes to the frame, which the display host draws.
    void UpdateTitle() override {}
    int SavedNormalization() override { return 0; }
    BOOL SaveSelection(const CMarkers& markers, double dLength) override {
        return m_doc.OnFileSaveSelection(markers, dLength);
    }

private:
    CVocaryxDoc& m_doc;
};

}  // namespace

CVocaryxApp::CVocaryxApp(AppEnvironment env) : m_env(env), m_settings(m_machineKey, m_userKey) {}

CVocaryxApp::~CVocaryxApp() = default;

int CVocaryxApp::Run(int argc, const char* const* argv) {
    if (InitInstance(argc, argv)) {
        int nQuit = 0;
        if (m_env.pDisplay) {
            nQuit = m_env.pDisplay->RunWindow(*this);
        } else {
            MSG msg{};
            while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
            nQuit = static_cast<int>(msg.wParam);
        }
        if (m_nExitCode == 0) m_nExitCode = nQuit;
    } else if (m_nExitCode == 0) {
        m_nExitCode = 2;
    }
    ExitInstance();
    return m_nExitCode;
}

BOOL CVocaryxApp::InitInstance(int argc, const char* const* argv) {
    // The document template, the 3-D controls and the security descriptor
    // have no counterpart here: every named object lives in the user's own
    // runtime folder, open to all of the user's processes.
    m_recentKey.Open(HKEY_CURRENT_USER, kRecentFileKey, FALSE, FALSE);
    m_recentFiles.Load(m_recentKey);
    if (!StartUpToSharedObjects(argc, argv)) return FALSE;
    AgeLog();
    m_env.mixer.ReadMixerLines();
    LoadAndFixSettings();
    if (!OpenSharedMemory()) return FALSE;

    m_driver = DriverLink{};
    const DriverCheckResult nCheck = CheckDriver(m_env.system, m_env.waveOut, m_uMsg, m_driver);
    if (nCheck == kDriverStop) return FALSE;
    m_bDriverUsable = nCheck == kDriverUsable;

    CountInstance();
    if (m_bFirstInstance && m_bDriverUsable && m_settings.strDrvAutoSw == "1") {
        m_env.preferred.SetPreferredDevices(kDriverOutputDeviceName, kDriverInputDeviceName, TRUE);
    }

    m_workFile.OpenWorkFiles(m_settings.strTmpDir);
    if (!m_workFile.IsUsable() && m_job.Runs()) {
        // A job that cannot start fails like any other (status 1).
        m_nExitCode = 1;
        return FALSE;
    }
    if (m_workFile.IsUsable()) {
        // What instances that were killed recorded comes back first; then
        // this one's recordings are followed in a record of their own.
        RecoverDeadRecordings(m_settings.strTmpDir, m_settings.strDefDir);
        FollowRecordingsForRecovery();
    }
    m_workFile.SetMakeStereo(m_settings.strMakeStereo == "0");

    m_bUIReady = 1;
    // "New": the empty document, then the view that shows it.
    m_pOwnedView = std::make_unique<CVocaryxView>(*this);
    m_pView = m_pOwnedView.get();
    m_pOwnedDoc = std::make_unique<CVocaryxDoc>(m_openedFile, m_workFile, m_settings, m_recentFiles, *m_pView);
    m_pDoc = m_pOwnedDoc.get();
    m_pDoc->SetJob(&m_job);
    m_pDoc->OnNewDocument();
    m_pViewDoc = std::make_unique<CViewDocument>(*m_pDoc);
    m_pView->SetDocument(m_pViewDoc.get());
    if (m_pViewAttachment) m_pViewAttachment->Attach(*this, *m_pView);
    m_pView->OnInitialUpdate();

    NotifyDriver();
    if (m_bDriverUsable && m_settings.strSysSounds == "0") SwitchSystemSounds(TRUE);
    const HWND hView = m_pView->GetSafeHwnd();
    if (!m_workFile.IsUsable() && m_job.params.szFileName[0] == '\0') {
        PostMessage(hView, WM_COMMAND, ID_SETTINGS, 0);
    }
    PostMessage(hView, m_uMsg, kCodeStart, 0);
    return TRUE;
}

BOOL CVocaryxApp::StartUpToSharedObjects(int argc, const char* const* argv) {
    if (!ParseCommandLine(m_job.params, argc, argv)) return FALSE;
    m_env.host.SetJob(m_job.params.Job());

    m_hRegistrySemaphore = m_env.system.CreateSemaphore(MakeObjectName(kRegistrySemaphoreLabel));
    if (m_hRegistrySemaphore == nullptr) {
        ReportSystemError(GetLastError(), "CreateSemaphore(M)", TRUE);
        return FALSE;
    }
    InstallRegistrySemaphore(m_hRegistrySemaphore);

    m_userKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
    // The launcher starts jobs from any folder, so the path must be absolute
    // whatever the first argument said.
    std::string programPath = m_env.system.GetModuleFileName();
    if (programPath.empty() && argc > 0) programPath = GetFullPathName(argv[0]);
    m_userKey.Set("FullProgName", REG_SZ, 0, programPath);
    m_userKey.Flush();
    m_machineKey.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);

    m_hSharedSemaphore = m_env.system.CreateSemaphore(MakeObjectName(kSharedMemorySemaphoreLabel));
    if (m_hSharedSemaphore == nullptr) {
        ReportSystemError(GetLastError(), "CreateSemaphore(R)");
        return FALSE;
    }
    m_uMsg = m_env.system.RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel));
    if (m_uMsg == 0) {
        ReportSystemError(GetLastError(), "RegisterWindowMessage");
        return FALSE;
    }
    return TRUE;
}

void CVocaryxApp::LoadAndFixSettings() {
    m_settings.Load();
    ApplyThreadPriority();
    m_bSettingsLoaded = 1;

    // Taken whole: a cut path names another folder, or none.
    std::string currentDir = m_env.system.GetCurrentDirectory();
    if (currentDir.empty()) currentDir = ".";
    if (m_settings.strTmpDir.empty()) {
        std::string tmp = m_env.system.GetEnvironmentVariable("TMP");
        if (tmp.empty()) tmp = m_env.system.GetEnvironmentVariable("TEMP");
        m_settings.strTmpDir = tmp.empty() ? currentDir : tmp;
    }
    if (m_settings.strDefDir.empty()) m_settings.strDefDir = currentDir;
    if (m_settings.strLastUsedDir.empty()) m_settings.strLastUsedDir = currentDir;

    m_rcdSrcParams.ParseText(m_settings.strRcdSrcParm);
    m_settings.strRcdSrcParm = m_rcdSrcParams.FullText();
    m_settings.Save();

    m_env.system.SetCurrentDirectory(m_settings.strSaveDirType == "1" ? m_settings.strLastUsedDir
                                                                       : m_settings.strDefDir);
}

void CVocaryxApp::ApplyThreadPriority() {
    const int nPriority = m_settings.strHighPriority == "1" ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL;
    if (!m_env.system.SetThreadPriority(nPriority)) {
        ReportSystemError(GetLastError(), "SetThreadPriority(GetCurrentThread())");
    }
}

BOOL CVocaryxApp::OpenSharedMemory() {
    m_hMapping = m_env.system.CreateFileMapping(MakeObjectName(kMemoryAreaLabel), kSharedMemorySize);
    if (m_hMapping == nullptr) {
        ReportSystemError(GetLastError(), "CreateFileMapping");
        return FALSE;
    }
    m_pShared = static_cast<SharedRecord*>(m_env.system.MapViewOfFile(m_hMapping));
    if (m_pShared == nullptr) {
        ReportSystemError(GetLastError(), "MapViewOfFile");
        return FALSE;
    }
    return TRUE;
}

bool CVocaryxApp::LockSharedRecord() {
    // A holder that never gives the lock back (a stopped driver) must not
    // freeze the program: after a few seconds it is reported and the change
    // is left undone.
    const DWORD dwResult = m_env.system.WaitForSingleObject(m_hSharedSemaphore, SharedLockWaitMs());
    m_bSharedLockStuck = dwResult == WAIT_TIMEOUT;
    if (dwResult == WAIT_OBJECT_0) return true;
    ReportSystemError(dwResult == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError(), "WaitForSingleObject");
    return false;
}

void CVocaryxApp::CountInstance() {
    if (!LockSharedRecord()) return;
    // The living instances are counted, not added up: one that was killed
    // left the counter raised, but its lock went with it.
    if (m_env.system.HoldInstanceLock()) {
        const DWORD nLiving = m_env.system.CountLivingInstances();
        m_bFirstInstance = nLiving <= 1;
        m_pShared->nInstances = nLiving;
    } else {
        m_bFirstInstance = m_pShared->nInstances == 0;
        ++m_pShared->nInstances;
    }
    m_bCountedIn = 1;
    m_env.system.ReleaseSemaphore(m_hSharedSemaphore);
}

void CVocaryxApp::SwitchSystemSounds(BOOL bOff) {
    if (!bOff == !m_bEventSoundsOff || m_pShared == nullptr) return;
    if (!LockSharedRecord()) return;
    m_bEventSoundsOff = bOff ? 1 : 0;
    DWORD nOthers = 0;
    if (bOff) {
        nOthers = m_pShared->nSoundsOff++;
    } else {
        // A count that an instance which died with them off left too low
        // must not wrap.
        if (m_pShared->nSoundsOff > 0) --m_pShared->nSoundsOff;
        nOthers = m_pShared->nSoundsOff;
    }
    m_env.system.ReleaseSemaphore(m_hSharedSemaphore);
    if (nOthers != 0) return;
    if (bOff) {
        m_env.eventSounds.SwitchOff();
    } else {
        m_env.eventSounds.Restore();
    }
}

void CVocaryxApp::FollowRecordingsForRecovery() {
    if (m_recovery.Open(m_settings.strTmpDir, m_workFile.GetFilePath(), m_workFile.GetIntermPath())) {
        m_workFile.SetRecoveryJournal(&m_recovery);
    }
}

bool CVocaryxApp::OpenSettings() { return RunSettingsSheet(*this); }

bool CVocaryxApp::OpenRecordingSource() { return RunRecordingSourceDialog(*this); }

void CVocaryxApp::OpenSchedule() { ShowScheduleWindow(*this); }

void CVocaryxApp::OpenLog() { ShowLogWindow(*this); }

bool CVocaryxApp::IsIdle() {
    if (m_pViewAttachment) return m_pViewAttachment->IsIdle();
    return !JobRuns() && !(m_pView && (m_pView->m_bPlaying || m_pView->m_bRecording));
}

void CVocaryxApp::ReadLostSound(LONG* pnMessages, float* pfSeconds) {
    CDriverChannel::ReadLostSound(reinterpret_cast<const BYTE*>(m_pShared), m_hSharedSemaphore, pnMessages, pfSeconds,
                                  SharedLockWaitMs());
}

DriverLink CVocaryxApp::Driver() const {
    DriverLink link = m_driver;
    link.pShared = reinterpret_cast<BYTE*>(m_pShared);
    link.hSemShared = m_hSharedSemaphore;
    link.uRegMsg = m_uMsg;
    return link;
}

void CVocaryxApp::NotifyDriver() { ::NotifyDriver(m_env.system, m_env.waveOut, m_uMsg, m_driver); }

void CVocaryxApp::OnStart() {
    if (!m_job.Runs()) {
        if (!m_env.bHeadless) return;
        ReportError(kNeedsDisplayOrJob, TRUE);
        m_nExitCode = 2;
        PostQuitMessage(2);
        return;
    }
    // A job is the job runner's, which the program installs with the view:
    // without one the program is wired wrongly.
    ReportError(StrPrintf(LoadString(IDS_INTERNAL_ERROR).c_str(), "no job runner"), TRUE);
    m_nExitCode = 1;
    PostQuitMessage(1);
}

void CVocaryxApp::ExitInstance() {
    if (m_bExited) return;
    m_bExited = 1;
    // A recording still running frees the driver's request while the
    // shared record is mapped.
    if (m_pViewAttachment && m_pView) m_pViewAttachment->Detach();
    m_bUIReady = 0;
    if (m_bSettingsLoaded) {
        const std::string currentDir = m_env.system.GetCurrentDirectory();
        if (!currentDir.empty()) m_settings.strLastUsedDir = currentDir;
        m_settings.Save();
        m_recentFiles.Save(m_recentKey);
        m_recentKey.Flush();
    }
    SwitchSystemSounds(FALSE);
    if (m_pShared != nullptr) {
        CountOutAndRestore();
        m_env.system.UnmapViewOfFile(m_pShared);
        m_pShared = nullptr;
    }
    if (m_pView) m_pView->SetDocument(nullptr);
    m_pView = nullptr;
    m_pDoc = nullptr;
    m_pViewDoc.reset();
    m_pOwnedDoc.reset();
    m_pOwnedView.reset();
    CloseSharedObjects();
}

void CVocaryxApp::CountOutAndRestore() {
    // Only an instance that counted itself in may count itself out: one that
    // stopped at the driver check would otherwise restore the devices under
    // a running instance, or wrap the counter when alone.
    if (!m_bCountedIn || !LockSharedRecord()) return;
    m_env.system.DropInstanceLock();
    const DWORD nLiving = m_env.system.CountLivingInstances();
    // Without lock files (none could be made) the counter is all there is.
    const DWORD nLeft = nLiving > 0 ? nLiving : (m_pShared->nInstances > 0 ? m_pShared->nInstances - 1 : 0);
    m_pShared->nInstances = nLeft;
    const bool bLast = nLeft == 0;
    m_bCountedIn = 0;
    m_env.system.ReleaseSemaphore(m_hSharedSemaphore);
    if (!bLast) return;

    std::string playback, recording;
    bool bPreferredOnly = false;
    if (DevicesToRestore(m_machineKey, m_userKey, &playback, &recording, &bPreferredOnly)) {
        m_env.preferred.SetPreferredDevices(playback, recording, bPreferredOnly);
    }
}

void CVocaryxApp::CloseSharedObjects() {
    if (m_hMapping != nullptr) {
        m_env.system.CloseHandle(m_hMapping);
        m_hMapping = nullptr;
    }
    if (m_hSharedSemaphore != nullptr) {
        m_env.system.CloseHandle(m_hSharedSemaphore);
        m_hSharedSemaphore = nullptr;
    }
    if (m_hRegistrySemaphore != nullptr) {
        InstallRegistrySemaphore(nullptr);
        m_env.system.CloseHandle(m_hRegistrySemaphore);
        m_hRegistrySemaphore = nullptr;
    }
}
