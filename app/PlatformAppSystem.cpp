/*
 * Implements the application's system interface by passing each call to the platform function of
 * the same name, with fixed values for the extra arguments that function takes. The instance lock
 * and the inhibitor are members, so they are held only as long as this object lives.
 */
#include <cstdlib>

#include "app/AppSystem.h"
#include "contract/ObjectNames.h"
#include "platform/base/ThreadPriority.h"
#include "platform/files/ProcessPaths.h"
#include "platform/loop/Window.h"
#include "platform/named/FileMapping.h"
#include "platform/named/Semaphore.h"

// Both counts given are 1, so at most one holder at a time.
HANDLE CPlatformAppSystem::CreateSemaphore(const std::string& name) { return ::CreateSemaphore(1, 1, name.c_str()); }

DWORD CPlatformAppSystem::WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return ::WaitForSingleObject(hHandle, dwMilliseconds);
}

// Releases one count and does not ask for the previous count.
BOOL CPlatformAppSystem::ReleaseSemaphore(HANDLE hSemaphore) { return ::ReleaseSemaphore(hSemaphore, 1, nullptr); }

BOOL CPlatformAppSystem::CloseHandle(HANDLE hObject) { return ::CloseHandle(hObject); }

UINT CPlatformAppSystem::RegisterWindowMessage(const std::string& name) {
    return ::RegisterWindowMessage(name.c_str());
}

HANDLE CPlatformAppSystem::CreateFileMapping(const std::string& name, DWORD dwSize) {
    // A named, read-write mapping of dwSize bytes.
    return ::CreateFileMapping(PAGE_READWRITE, 0, dwSize, name.c_str());
}

void* CPlatformAppSystem::MapViewOfFile(HANDLE hMapping) {
    // Full access, with zero offset and zero length, which asks for the whole mapping from its
    // start.
    return ::MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
}

BOOL CPlatformAppSystem::UnmapViewOfFile(void* pView) { return ::UnmapViewOfFile(pView); }

BOOL CPlatformAppSystem::SetThreadPriority(int nPriority) {
    // Applies only to the calling thread.
    return ::SetThreadPriority(::GetCurrentThread(), nPriority);
}

std::string CPlatformAppSystem::GetCurrentDirectory() { return ::GetCurrentDirectory(); }

BOOL CPlatformAppSystem::SetCurrentDirectory(const std::string& path) { return ::SetCurrentDirectory(path); }

std::string CPlatformAppSystem::GetEnvironmentVariable(const std::string& name) {
    // An unset variable reads as an empty string, so callers cannot tell it from one set to
    // nothing.
    const char* pszValue = std::getenv(name.c_str());
    return pszValue ? pszValue : "";
}

std::string CPlatformAppSystem::GetModuleFileName() { return ::GetModuleFileName(); }

// Looks windows up by class name only, whatever their title.
HWND CPlatformAppSystem::FindWindow(const std::string& className) { return ::FindWindow(className.c_str(), nullptr); }

LRESULT CPlatformAppSystem::SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(hWnd, uMsg, wParam, lParam);
}

LRESULT CPlatformAppSystem::SendMessageTimeout(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                               UINT uTimeout, DWORD_PTR* pdwResult) {
    return ::SendMessageTimeout(hWnd, uMsg, wParam, lParam, fuFlags, uTimeout, pdwResult);
}

namespace {

// Holding the lock and counting instances use this same name, so the count refers to the object
// the lock holds.
std::string InstanceName() { return MakeObjectName(kProgramInstanceLabel); }

}  // namespace

BOOL CPlatformAppSystem::HoldInstanceLock() { return m_instanceLock.Hold(InstanceName()) ? TRUE : FALSE; }

void CPlatformAppSystem::DropInstanceLock() { m_instanceLock.Drop(); }

DWORD CPlatformAppSystem::CountLivingInstances() { return platform::CInstanceLock::CountLiving(InstanceName()); }

void CPlatformAppSystem::HoldInhibitor(const std::string& why) {
    // An empty reason releases the inhibitor; any other reason takes it with that text.
    if (why.empty()) {
        m_inhibitor.Release();
    } else {
        m_inhibitor.Take(why);
    }
}
