// The registry keys and values that the driver daemon reads and the program
// writes: the trace file, the real output device to hear recordings on, and
// the user's sound-server defaults that the program saved while it has
// switched them to the driver. Change a name on both sides at once.
#pragma once

// The product's key, under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
inline constexpr const char* kProductKey = "Software\\Zarvelle\\Vocaryx";
// HKEY_LOCAL_MACHINE: the driver's trace file; empty: no trace.
inline constexpr const char* kTraceFileValue = "RMPFileName";
// HKEY_CURRENT_USER: the real output device that the last instance switches
// back to; the driver plays what it records there for the user to hear.
inline constexpr const char* kRealDeviceValue = "RealDevice";

// HKEY_CURRENT_USER: the user's sound-server defaults while the program has
// switched them to the driver; the driver reads the sink to play to.
inline constexpr const char* kSavedDesktopKey = "Software\\Zarvelle\\Vocaryx\\SavedDesktop";
inline constexpr const char* kSavedSinkValue = "Sink";
inline constexpr const char* kSavedSourceValue = "Source";
