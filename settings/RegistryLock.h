// The registry semaphore: one count shared by every instance of the program,
// its tools and the driver, held around each read and each write-back of a
// registry key. Not re-entrant: a thread that waits for it while one of its
// own caches holds it waits forever.
#pragma once

#include <string>

#include "platform/base/Handle.h"

// Main thread only. The application creates the semaphore at start-up (and
// reports a failure there) and installs it here; null removes it. Code that
// runs without the application (tools, tests) gets the semaphore opened on
// first use instead.
void InstallRegistrySemaphore(HANDLE hSemaphore);

// Main thread only. The installed semaphore, else the one opened on first use
// for the current VOCARYX_HOME; null with the last error set when it cannot
// be opened.
HANDLE GetRegistrySemaphore();

// The registry semaphore held by one owner: taken by Take (waiting without
// limit), released by Release or at destruction. Held across a whole command
// by vocaryx-reg, and from a read to a write-back by a registry cache. Not
// re-entrant: two objects of one thread exclude each other like two processes.
// One thread at a time.
class CRegistryLock {
public:
    CRegistryLock() = default;
    ~CRegistryLock() { Release(); }
    CRegistryLock(const CRegistryLock&) = delete;
    CRegistryLock& operator=(const CRegistryLock&) = delete;

    // True once held (at once when already held). False when the semaphore
    // cannot be opened or waited for; FailedCall and Error then tell which
    // call failed and why.
    bool Take();
    void Release();
    bool IsHeld() const { return m_hHeld != nullptr; }

    const char* FailedCall() const { return m_pszFailedCall; }
    DWORD Error() const { return m_dwError; }
    // What the failing call knew beyond its code (a refused runtime
    // directory names the folder and the fault); empty when nothing.
    const std::string& ErrorDetail() const { return m_errorDetail; }
    // The detail when there is one, else the system's text for the code.
    std::string ErrorText() const;

private:
    HANDLE m_hHeld = nullptr;  // released through the handle it was taken with
    const char* m_pszFailedCall = "";
    DWORD m_dwError = 0;
    std::string m_errorDetail;
};
