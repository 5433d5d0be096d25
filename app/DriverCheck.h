// Whether the virtual driver is installed and working: its wave device, the
// real devices beside it, and its work window's answer to the identify code.
// Main thread only.
#pragma once

#include "app/AppSystem.h"
#include "app/SoundDevices.h"
#include "audio/DriverChannel.h"

enum DriverCheckResult : int {
    kDriverUsable = 0,
    kDriverUnusableGoOn = 1,
    kDriverStop = 2,
};

// Runs the check, reporting its messages (134 to 140) through the reporter.
// uMsg is the registered message; the check fills the link's
// dwDriverReply and hDriverWnd.
DriverCheckResult CheckDriver(IAppSystem& system, IWaveOutDevices& devices, UINT uMsg, DriverLink& link);

// Tells the driver that the settings changed (code 2): sent to its work
// window when it answered with the first identifying value, else broadcast
// with 100 ms per window; then reads every output device's capabilities
// once, so that the device list is current.
void NotifyDriver(IAppSystem& system, IWaveOutDevices& devices, UINT uMsg, const DriverLink& link);
// Code 2 to every window, 100 ms per window.
void BroadcastSettingsChanged(IAppSystem& system, UINT uMsg);
