// Named semaphores with an initial and maximum count of 1: the locks that our
// processes (and the driver) share. Each is a lock file in the runtime
// directory held with flock, so the kernel frees it when a holder dies and a
// crashed instance never blocks the others. Two handles of the same name,
// even in one process, exclude each other like two processes do.
#pragma once

#include "platform/base/ErrorCodes.h"
#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// WAIT_TIMEOUT (258) is in ErrorCodes.h.

// Any thread. Creates the semaphore, or opens it when it exists; then the
// last error is ERROR_ALREADY_EXISTS, else ERROR_SUCCESS. Only counts of 1
// are supported (ERROR_INVALID_PARAMETER otherwise); a name that is empty,
// too long or holds '/' gives ERROR_INVALID_NAME. Null on failure.
HANDLE CreateSemaphore(LONG lInitialCount, LONG lMaximumCount, const char* pszName);

// Any thread. Takes the semaphore: WAIT_OBJECT_0 when taken, WAIT_TIMEOUT
// when dwMilliseconds passed first (0 only tries), WAIT_FAILED with the last
// error set. INFINITE waits without a limit.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Any thread. Gives the semaphore back. lReleaseCount must be 1; releasing a
// semaphore that is not taken through this handle fails with
// ERROR_TOO_MANY_POSTS. *plPreviousCount, when given, receives 0.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LONG* plPreviousCount);

// Holds a semaphore for a scope: waits for it dwMilliseconds (INFINITE:
// without a limit) and, when it came, releases it when the scope is left,
// however it is left. IsHeld says whether it came; the last error then says
// why not. One thread.
class CSemaphoreHold {
public:
    explicit CSemaphoreHold(HANDLE hSemaphore, DWORD dwMilliseconds = INFINITE)
        : m_hSemaphore(hSemaphore), m_bHeld(Take(hSemaphore, dwMilliseconds)) {}
    ~CSemaphoreHold() {
        if (m_bHeld) ReleaseSemaphore(m_hSemaphore, 1, nullptr);
    }
    CSemaphoreHold(const CSemaphoreHold&) = delete;
    CSemaphoreHold& operator=(const CSemaphoreHold&) = delete;
    bool IsHeld() const { return m_bHeld; }

private:
    static bool Take(HANDLE hSemaphore, DWORD dwMilliseconds) {
        const DWORD dwResult = WaitForSingleObject(hSemaphore, dwMilliseconds);
        if (dwResult == WAIT_TIMEOUT) SetLastError(WAIT_TIMEOUT);
        return dwResult == WAIT_OBJECT_0;
    }

    HANDLE m_hSemaphore;
    bool m_bHeld;
};
