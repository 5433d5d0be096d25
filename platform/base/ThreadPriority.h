// Thread priorities in the platform's four steps, carried out as nice values
// of the one thread: below normal 5, normal 0, above normal -5, highest -10.
// Raising a priority above normal needs the right to do so (CAP_SYS_NICE or
// an RLIMIT_NICE allowance); without it the call fails with
// ERROR_ACCESS_DENIED and the thread keeps its priority.
#pragma once

#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"

inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Any thread. A pseudo-handle that stands for the calling thread wherever it
// is used; it needs no closing.
HANDLE GetCurrentThread();

// Any thread, for the calling thread (the only handle accepted is
// GetCurrentThread()). FALSE with the last error set when the priority is
// not one of the four or the system refused it; it never throws.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);

// Any thread, for the calling thread: whether it may raise itself to
// nPriority, from whatever lower priority it takes first. Without that right
// a thread that lowers itself cannot come back.
BOOL CanRaiseThreadPriority(int nPriority);

// The calling thread's priority step (the nearest one to its nice value),
// or THREAD_PRIORITY_ERROR_RETURN.
int GetThreadPriority(HANDLE hThread);
