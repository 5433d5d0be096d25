/*
 * Each fake call appends its logged name to the shared log, then either fails on request or passes
 * through to the platform object. Failing calls are keyed by their logged name in m_failing; they
 * return the call's failure value with ERROR_ACCESS_DENIED set. Window lookups and sends are
 * answered from the configured driver window and reply. Folders, environment and module path come
 * from fields the test sets.
 */
#include "tests/app/AppFakes.h"

#include "contract/DriverMessages.h"
#include "platform/base/ErrorCodes.h"
#include "platform/loop/MessageLoop.h"

namespace vxtest {

namespace {

// The nonzero return of a broadcast send, which the fake always reports as answered, with result
// 0.
constexpr HWND kFakeBroadcastAnswer = 1;

// "sem.for registry  Zarvelle ..." gives "sem.for registry".
std::string Label(const std::string& name) {
    // Cuts at the double-spaced marker first, then at a single-spaced one, then trims trailing
    // spaces; a name without either marker comes back whole, minus trailing blanks.
    std::string label = name.substr(0, name.find("  Zarvelle"));
    label = label.substr(0, label.find(" Zarvelle"));
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
}

}  // namespace

// Logs the call whether or not it fails, so failures show in the log in order too; the error code
// is set only on failure.
bool CFakeAppSystem::Fails(const std::string& call) {
    m_log.push_back(call);
    if (m_failing.count(call) == 0) return false;
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

HANDLE CFakeAppSystem::CreateSemaphore(const std::string& name) {
    const std::string label = Label(name);
    // Only the registry semaphore logs as (M); every other name logs as (R), and m_failing must
    // use these names.
    const std::string call = label == "sem.for registry" ? "CreateSemaphore(M)" : "CreateSemaphore(R)";
    return Fails(call) ? nullptr : m_real.CreateSemaphore(name);
}

DWORD CFakeAppSystem::WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    m_log.push_back("Wait");
    return m_real.WaitForSingleObject(hHandle, dwMilliseconds);
}

BOOL CFakeAppSystem::ReleaseSemaphore(HANDLE hSemaphore) {
    m_log.push_back("Release");
    return m_real.ReleaseSemaphore(hSemaphore);
}

BOOL CFakeAppSystem::CloseHandle(HANDLE hObject) {
    m_log.push_back("CloseHandle");
    return m_real.CloseHandle(hObject);
}

UINT CFakeAppSystem::RegisterWindowMessage(const std::string& name) {
    return Fails("RegisterWindowMessage") ? 0 : m_real.RegisterWindowMessage(name);
}

HANDLE CFakeAppSystem::CreateFileMapping(const std::string& name, DWORD dwSize) {
    return Fails("CreateFileMapping") ? nullptr : m_real.CreateFileMapping(name, dwSize);
}

void* CFakeAppSystem::MapViewOfFile(HANDLE hMapping) {
    return Fails("MapViewOfFile") ? nullptr : m_real.MapViewOfFile(hMapping);
}

BOOL CFakeAppSystem::UnmapViewOfFile(void* pView) {
    m_log.push_back("UnmapViewOfFile");
    return m_real.UnmapViewOfFile(pView);
}

// No platform call is made: a priority change is only logged, and it can be made to fail per
// priority value.
BOOL CFakeAppSystem::SetThreadPriority(int nPriority) {
    return Fails("SetThreadPriority(" + std::to_string(nPriority) + ")") ? FALSE : TRUE;
}

std::string CFakeAppSystem::GetCurrentDirectory() {
    m_log.push_back("GetCurrentDirectory");
    return m_currentDir;
}

BOOL CFakeAppSystem::SetCurrentDirectory(const std::string& path) {
    m_log.push_back("SetCurrentDirectory(" + path + ")");
    m_currentDir = path;
    return TRUE;
}

std::string CFakeAppSystem::GetEnvironmentVariable(const std::string& name) {
    m_log.push_back("GetEnv(" + name + ")");
    const auto it = m_env.find(name);
    return it == m_env.end() ? "" : it->second;
}

std::string CFakeAppSystem::GetModuleFileName() {
    m_log.push_back("GetModuleFileName");
    // m_bModuleFails wins over a set path and gives an empty string.
    if (m_bModuleFails) return {};
    return m_moduleFileName.empty() ? m_real.GetModuleFileName() : m_moduleFileName;
}

HWND CFakeAppSystem::FindWindow(const std::string& className) {
    m_log.push_back("FindWindow(" + Label(className) + ")");
    return m_hDriverWnd;
}

LRESULT CFakeAppSystem::SendMessage(HWND hWnd, UINT, WPARAM wParam, LPARAM) {
    m_log.push_back("SendMessage(" + std::to_string(hWnd) + ",code " + std::to_string(wParam) + ")");
    // Only the identify code sent to the driver window gets the reply; every other send answers 0.
    return hWnd == m_hDriverWnd && wParam == kCodeIdentify ? m_dwDriverReply : 0;
}

LRESULT CFakeAppSystem::SendMessageTimeout(HWND hWnd, UINT, WPARAM wParam, LPARAM, UINT, UINT uTimeout,
                                           DWORD_PTR* pdwResult) {
    const std::string target = hWnd == HWND_BROADCAST ? "broadcast" : std::to_string(hWnd);
    m_log.push_back("SendMessageTimeout(" + target + ",code " + std::to_string(wParam) + "," +
                    std::to_string(uTimeout) + "ms)");
    // A broadcast always answers, whatever m_bDriverAnswers says.
    if (hWnd == HWND_BROADCAST) {
        if (pdwResult) *pdwResult = 0;
        return kFakeBroadcastAnswer;
    }
    // A driver window that answers: the identification gives its reply.
    if (pdwResult) *pdwResult = hWnd == m_hDriverWnd && wParam == kCodeIdentify ? m_dwDriverReply : 0;
    // A send to the driver window counts as answered only while m_bDriverAnswers holds; the result
    // is written even when the send reports a timeout.
    return hWnd == m_hDriverWnd && m_bDriverAnswers ? 1 : 0;
}

UINT CFakeSoundDevices::GetNumDevs() {
    m_log.push_back("GetNumDevs");
    return static_cast<UINT>(m_devices.size());
}

MMRESULT CFakeSoundDevices::GetDevCaps(UINT nDevice, WaveOutDeviceCaps& caps) {
    m_log.push_back("GetDevCaps(" + std::to_string(nDevice) + ")");
    // A set caps error wins over the device range check, for every index.
    if (m_nCapsError != MMSYSERR_NOERROR) return m_nCapsError;
    if (nDevice >= m_devices.size()) return MMSYSERR_BADDEVICEID;
    caps = m_devices[nDevice];
    return MMSYSERR_NOERROR;
}

void CFakeSoundDevices::SetPreferredDevices(const std::string& playback, const std::string& recording,
                                            BOOL bPreferredOnly) {
    const std::string call =
        "SetPreferredDevices(" + playback + "," + recording + "," + std::to_string(bPreferredOnly) + ")";
    m_log.push_back(call);
    m_preferred.push_back(call);
}

CStoredSettings::CStoredSettings() {
    machine.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);
    user.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
    settings.Load();
}

CAppUnderTest::~CAppUnderTest() {
    if (pApp) pApp->ExitInstance();
    MSG msg{};
    // The empty body is intended: PeekMessage with PM_REMOVE does the removing.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
}

std::vector<std::string> CTestHost::BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : m_boxes.Boxes()) texts.push_back(box.text);
    return texts;
}

}  // namespace vxtest
