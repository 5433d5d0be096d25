// Thread priorities in the platform's numbering. On Linux a priority is the
// nice value of one thread; lowering the nice value (raising the priority)
// needs privileges that a user's program usually lacks, so callers treat a
// refused raise as a hint not taken.
#pragma once

#include "platform/WinTypes.h"

inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The calling thread's system-wide id. Any thread.
DWORD GetCurrentThreadId();
// THREAD_PRIORITY_ERROR_RETURN on failure, with GetLastError set. Any thread.
int GetThreadPriority(DWORD dwThreadId);
// FALSE on failure, with GetLastError set. Any thread.
BOOL SetThreadPriority(DWORD dwThreadId, int nPriority);
