/*
 * Finds the registry semaphore and takes and releases it for one owner. GetRegistrySemaphore
 * returns the installed handle when there is one; otherwise it keeps its own handle, tied to the
 * home folder read from the environment, and reopens it when that value changes.
 * CRegistryLock::Take waits on that handle and keeps it, so that Release gives back exactly the
 * handle it took. A failed Take records the call's name, code and detail for the caller.
 */
#include "settings/RegistryLock.h"

#include <cstdlib>
#include <string>

#include "platform/base/ErrorCodes.h"
#include "platform/named/Semaphore.h"
#include "contract/ObjectNames.h"

namespace {

HANDLE g_hInstalled = nullptr;
HANDLE g_hOwn = nullptr;
// The state folder g_hOwn was opened for: tests move VOCARYX_HOME between
// cases, and each setup has its own runtime directory.
std::string g_ownHome;

}  // namespace

void InstallRegistrySemaphore(HANDLE hSemaphore) { g_hInstalled = hSemaphore; }

HANDLE GetRegistrySemaphore() {
    if (g_hInstalled != nullptr) return g_hInstalled;
    const char* pszHome = std::getenv("VOCARYX_HOME");
    const std::string home = pszHome != nullptr ? pszHome : "";
    // A handle opened for another home value is closed before a new one is opened. An unset
    // variable counts as the empty home.
    if (g_hOwn != nullptr && home != g_ownHome) {
        CloseHandle(g_hOwn);
        g_hOwn = nullptr;
    }
    if (g_hOwn == nullptr) {
        // On failure g_hOwn stays null, so the next call tries again.
        g_hOwn = CreateSemaphore(1, 1, MakeObjectName(kRegistrySemaphoreLabel).c_str());
        g_ownHome = home;
    }
    return g_hOwn;
}

bool CRegistryLock::Take() {
    // A second Take while holding does not wait again, so one Release frees the semaphore.
    if (m_hHeld != nullptr) return true;
    const HANDLE hLock = GetRegistrySemaphore();
    if (hLock == nullptr) {
        m_pszFailedCall = "CreateSemaphore(M)";
        m_dwError = GetLastError();
        m_errorDetail = GetLastErrorDetail();
        return false;
    }
    if (WaitForSingleObject(hLock, INFINITE) != WAIT_OBJECT_0) {
        m_pszFailedCall = "WaitForSingleObject(M)";
        m_dwError = GetLastError();
        m_errorDetail = GetLastErrorDetail();
        return false;
    }
    m_hHeld = hLock;
    return true;
}

std::string CRegistryLock::ErrorText() const {
    return m_errorDetail.empty() ? FormatMessage(m_dwError) : m_errorDetail;
}

void CRegistryLock::Release() {
    if (m_hHeld == nullptr) return;
    ReleaseSemaphore(m_hHeld, 1, nullptr);
    m_hHeld = nullptr;
}
