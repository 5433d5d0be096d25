/*
 * Maps the platform's five thread priorities onto per-thread nice values, reading and setting them
 * with getpriority and setpriority on the thread's kernel id. errno is turned into the platform's
 * last error.
 */
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ErrorCodes.h"

namespace {

// Five nice steps per priority step: below normal is nice 5, highest -10.
int NiceOf(int nPriority) { return -5 * nPriority; }

// Rounds any nice value to the nearest step: nice 4 gives below normal, 2 gives normal, and 19 or
// -20 clamp to lowest or highest.
int PriorityOf(int nNice) {
    if (nNice >= 8) return THREAD_PRIORITY_LOWEST;
    if (nNice >= 3) return THREAD_PRIORITY_BELOW_NORMAL;
    if (nNice > -3) return THREAD_PRIORITY_NORMAL;
    if (nNice > -8) return THREAD_PRIORITY_ABOVE_NORMAL;
    return THREAD_PRIORITY_HIGHEST;
}

}  // namespace

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

int GetThreadPriority(DWORD dwThreadId) {
    // Cleared first because -1 is a legal nice value; only -1 with errno set counts as a failure.
    errno = 0;
    const int nNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(dwThreadId));
    if (nNice == -1 && errno != 0) {
        SetLastError(ErrorFromErrno(errno));
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return PriorityOf(nNice);
}

BOOL SetThreadPriority(DWORD dwThreadId, int nPriority) {
    if (nPriority < THREAD_PRIORITY_LOWEST || nPriority > THREAD_PRIORITY_HIGHEST) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(dwThreadId), NiceOf(nPriority)) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
