// The registry semaphore: one count shared by every instance of the program,
// its tools and the driver, held around each read and each write-back of a
// registry key. Not re-entrant: a thread that waits for it while one of its
// own caches holds it waits forever.
#pragma once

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
