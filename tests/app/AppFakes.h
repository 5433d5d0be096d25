// The fakes around the application object: a system that passes the named
// objects to the platform but fakes windows, priorities, folders and the
// environment; sound devices that record what was asked of them; a host
// with fake message boxes. Every call goes into one shared log, in order.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/AppSystem.h"
#include "app/HostServices.h"
#include "app/SoundDevices.h"
#include "app/VocaryxApp.h"
#include "contract/DriverMessages.h"
#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace vxtest {

using CallLog = std::vector<std::string>;

class CFakeAppSystem final : public IAppSystem {
public:
    explicit CFakeAppSystem(CallLog& log) : m_log(log) {}

    HANDLE CreateSemaphore(const std::string& name) override;
    DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) override;
    BOOL ReleaseSemaphore(HANDLE hSemaphore) override;
    BOOL CloseHandle(HANDLE hObject) override;
    UINT RegisterWindowMessage(const std::string& name) override;
    HANDLE CreateFileMapping(const std::string& name, DWORD dwSize) override;
    void* MapViewOfFile(HANDLE hMapping) override;
    BOOL UnmapViewOfFile(void* pView) override;
    BOOL SetThreadPriority(int nPriority) override;
    std::string GetCurrentDirectory() override;
    BOOL SetCurrentDirectory(const std::string& path) override;
    std::string GetEnvironmentVariable(const std::string& name) override;
    std::string GetModuleFileName() override;
    HWND FindWindow(const std::string& className) override;
    LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessageTimeout(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                               DWORD_PTR* pdwResult) override;
    BOOL HoldInstanceLock() override { return m_real.HoldInstanceLock(); }
    void DropInstanceLock() override { m_real.DropInstanceLock(); }
    DWORD CountLivingInstances() override { return m_real.CountLivingInstances(); }
    // Kept apart from the call log: it follows every refresh.
    void HoldInhibitor(const std::string& why) override { m_inhibitor = why; }

    // The inhibitor's reason as last held; empty when released.
    std::string m_inhibitor;
    // Calls by their logged name ("CreateSemaphore(M)", "MapViewOfFile",
    // ...) that fail with ERROR_ACCESS_DENIED.
    std::set<std::string> m_failing;
    std::map<std::string, std::string> m_env;
    std::string m_currentDir = "/home/user/work";
    // Empty: the real path of the test program.
    std::string m_moduleFileName;
    BOOL m_bModuleFails = 0;
    // The driver's work window (0: none) and its answer to code 1.
    HWND m_hDriverWnd = 0;
    DWORD m_dwDriverReply = 0;
    bool m_bDriverAnswers = true;  // false: a stopped driver that lets the send time out

private:
    bool Fails(const std::string& call);

    CallLog& m_log;
    CPlatformAppSystem m_real;
};

class CFakeSoundDevices final : public IWaveOutDevices, public IMixerLines, public IPreferredDevices,
                                public IEventSounds {
public:
    explicit CFakeSoundDevices(CallLog& log) : m_log(log) {}

    UINT GetNumDevs() override;
    MMRESULT GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) override;
    void ReadMixerLines() override { m_log.push_back("ReadMixerLines"); }
    RecordingLineNames LineNames() const override { return {}; }
    void SetPreferredDevices(const std::string& playback, const std::string& recording,
                             BOOL bPreferredOnly) override;
    BOOL CheckPreferredDevices(BOOL, BOOL, BOOL) override { return TRUE; }
    void OpenMultimediaPanel(HWND) override { m_log.push_back("OpenMultimediaPanel"); }
    void SwitchOff() override { m_log.push_back("EventSoundsOff"); }
    void Restore() override { m_log.push_back("EventSoundsRestore"); }

    std::vector<WaveOutDeviceCaps> m_devices;
    MMRESULT m_nCapsError = MMSYSERR_NOERROR;
    // Only the preferred-device calls, which the instance tests compare.
    std::vector<std::string> m_preferred;

private:
    CallLog& m_log;
};

// A host with fake boxes, and dialogs and choosers that answer as a test
// says: without an answer they cancel, as headless.
class CTestHost final : public CHostServices {
public:
    IMessageBoxHost& MessageBoxes() override { return m_boxes; }
    IClock* Clock() override { return nullptr; }
    std::vector<std::string> BoxTexts() const;
    bool HasDisplay() const override { return m_bDisplay; }
    int RunModal(CDialogController& dlg) override {
        m_dialogs.push_back(dlg.Caption());
        return m_runModal ? m_runModal(dlg) : IDCANCEL;
    }
    bool ChooseOpenFile(const FileChooserRequest& request, std::string* pPath) override {
        m_dialogs.push_back(request.caption);
        *pPath = m_openPath;
        return !m_openPath.empty();
    }
    bool ChooseSaveFile(const FileChooserRequest& request, SaveChoice* pChoice) override {
        m_dialogs.push_back(request.caption);
        if (m_savePath.empty()) return false;
        pChoice->path = m_savePath;
        return true;
    }

    FakeMessageBoxHost m_boxes;
    bool m_bDisplay = false;
    std::function<int(CDialogController&)> m_runModal;
    // The choosers' answers; empty cancels.
    std::string m_openPath;
    std::string m_savePath;
    // The captions of the dialogs and choosers shown, in order.
    std::vector<std::string> m_dialogs;

private:
    void ShowHostWaitCursor(BOOL) override {}
};

inline const WaveOutDeviceCaps kDriverDevice{kDriverOutputDeviceName, kDriverVersion};
inline const WaveOutDeviceCaps kRealDevice{"Card A", 0x0100};
inline constexpr HWND kDriverWnd = 4242;

// The settings as the registry holds them, read through caches of their own.
struct CStoredSettings {
    CStoredSettings();
    CRegCache machine;
    CRegCache user;
    CSettings settings{machine, user};
};

// One application with its fakes, by default on a machine with the driver
// and one real device. Tests may run two side by side.
struct CAppUnderTest {
    explicit CAppUnderTest(CallLog& log) : system(log), devices(log) {
        system.m_hDriverWnd = kDriverWnd;
        system.m_dwDriverReply = kDriverIdFirst;
        devices.m_devices = {kRealDevice, kDriverDevice};
    }
    CVocaryxApp& App() {
        if (!pApp) {
            pApp = std::make_unique<CVocaryxApp>(
                AppEnvironment{system, devices, devices, pPreferred ? *pPreferred : devices,
                               pEventSounds ? *pEventSounds : devices, host, bHeadless});
        }
        return *pApp;
    }
    // InitInstance with these arguments after the program's name.
    BOOL Start(std::vector<const char*> args = {}) {
        args.insert(args.begin(), "vocaryx");
        return App().InitInstance(static_cast<int>(args.size()), args.data());
    }

    // Shuts down when started and drops what start-up posted to the view, so
    // that a later test's window (which may get the same handle) sees none of it.
    ~CAppUnderTest();

    CFakeAppSystem system;
    CFakeSoundDevices devices;
    // Set before App() to use real preferred devices or event sounds.
    IPreferredDevices* pPreferred = nullptr;
    IEventSounds* pEventSounds = nullptr;
    // Set before App(): false runs as with a window (whose loop the test is).
    bool bHeadless = true;
    CTestHost host;
    std::unique_ptr<CVocaryxApp> pApp;
};

}  // namespace vxtest
