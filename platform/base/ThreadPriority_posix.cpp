/*
 * Carries out the four priority steps as nice values set on the calling thread's kernel thread id
 * through the wrappers in Syscalls.h, reporting failures through SetLastError. Only the
 * pseudo-handle from GetCurrentThread is accepted, and kSteps is the single table that setting,
 * reading and the right check all look up.
 */
#include "platform/base/ThreadPriority.h"

#include <linux/capability.h>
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

// The step-to-nice table; a priority not listed here is rejected as ERROR_INVALID_PARAMETER.
constexpr Step kSteps[] = {
    {THREAD_PRIORITY_BELOW_NORMAL, 5},
    {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, -5},
    {THREAD_PRIORITY_HIGHEST, -10},
};

// The kernel thread id from gettid is what PRIO_PROCESS accepts to reach just this thread.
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
        // The fault is taken only after the priority matched, so an unlisted priority still fails
        // with ERROR_INVALID_PARAMETER.
        if (const int nCode = platform::TakeFault("SetThreadPriority"); nCode != 0) {
            SetLastError(static_cast<DWORD>(nCode));
            return FALSE;
        }
        // On Linux a nice value set for a thread id applies to that thread only.
        if (platform::sys::SetPriority(PRIO_PROCESS, ThisThreadId(), step.nNice) != 0) {
            // Permission refusals become ERROR_ACCESS_DENIED; any other errno goes through
            // ErrorFromErrno.
            SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
            return FALSE;
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL CanRaiseThreadPriority(int nPriority) {
    for (const Step& step : kSteps) {
        if (step.nPriority != nPriority) continue;
        // A nice value n may be taken back when 20 - n is within RLIMIT_NICE,
        // or with CAP_SYS_NICE in the thread's effective set.
        struct rlimit limit {};
        // Example: HIGHEST is nice -10, so it needs 20 - (-10) = 30 within the soft limit; NORMAL
        // needs 20.
        if (::getrlimit(RLIMIT_NICE, &limit) == 0 &&
            (limit.rlim_cur == RLIM_INFINITY || static_cast<long>(20 - step.nNice) <= static_cast<long>(limit.rlim_cur))) {
            return TRUE;
        }
        // Version 3 of the capability header fills two data words; CAP_TO_INDEX picks the one
        // holding CAP_SYS_NICE. Pid 0 asks about the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return FALSE;
        return (data[CAP_TO_INDEX(CAP_SYS_NICE)].effective & CAP_TO_MASK(CAP_SYS_NICE)) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

int GetThreadPriority(HANDLE hThread) {
    if (hThread != kCurrentThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    const int nNice = platform::sys::GetPriority(PRIO_PROCESS, ThisThreadId());
    // Failure is told apart from a nice value of -1 by errno, which GetPriority clears before the
    // call.
    if (nNice == -1 && errno != 0) {
        SetLastError(ErrorFromErrno(errno));
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    // Picks the step with the smallest distance to the nice value. Example: nice 3 is 2 from 5 and
    // 3 from 0, so BELOW_NORMAL; nice -8 is 2 from -10 and 3 from -5, so HIGHEST; nice 19 gives
    // BELOW_NORMAL.
    const Step* pBest = &kSteps[0];
    for (const Step& step : kSteps) {
        if (std::abs(step.nNice - nNice) < std::abs(pBest->nNice - nNice)) pBest = &step;
    }
    return pBest->nPriority;
}
