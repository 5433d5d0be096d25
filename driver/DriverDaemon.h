// The running driver: one per user (per VOCARYX_HOME). It opens the shared
// objects, keeps the hidden work window that answers the program, makes its
// devices on the sound server when it uses one, and runs one source thread
// for played and one for captured sound until SIGTERM, SIGINT or a close
// message (vocaryx-driver stop) ends it.
#pragma once

#include "driver/DriverOptions.h"

// Main thread. Runs the driver in the foreground; returns the exit status
// (0 after a requested end, 1 after a failure, said on standard error).
int RunDriverDaemon(const DriverOptions& options);

// The label of the driver's own instance lock (one driver per user).
inline constexpr const char* kDriverInstanceLabel = "driver instance";
