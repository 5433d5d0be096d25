#include "platform/base/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/base/Syscalls.h"

namespace {

// The pseudo-handle is never a table entry: those are multiples of 4.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

struct Step {
    int nPriority;
    int nNice;
};

constexpr Step kSteps[] = {
    {THREAD_PRIORITY_BELOW_NORMAL, 5},
    {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5},
    {THREAD_PRIORITY_HIGHEST, -10},
};

unsigned ThisThreadId() { return static_cast<unsigned>(::syscall(SYS_gettid)); }

}  // namespace

HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    if (hThread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (const Step& step : kSteps) {
        if (step.nPriority != nPriority) continue;
        if (const int nCode = platform::TakeFault("SetThreadPriority"); nCode != 0) {
            SetLastError(static_cast<DWORD>(nCode));
            return FALSE;
        }
        // On Linux a nice value set for a thread id applies to that thread only.
        if (platform::sys::SetPriority(PRIO_PROCESS, ThisThreadId(), step.nNice) != 0) {
            SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
            return FALSE;
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

int GetThreadPriority(HANDLE hThread) {
    if (hThread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    const int nNice = platform::sys::GetPriority(PRIO_PROCESS, ThisThreadId());
    if (nNice == -1 && errno != 0) {
        SetLastError(ErrorFromErrno(errno));
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    const Step* pBest = &kSteps[0];
    for (const Step& step : kSteps) {
        if (std::abs(step.nNice - nNice) < std::abs(pBest->nNice - nNice)) pBest = &step;
    }
    return pBest->nPriority;
}
