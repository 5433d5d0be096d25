// What the program and the driver say to each other through the registered
// "windows message": the codes in the first parameter, the driver's two
// identifying values, and the names of the driver's wave devices.
#pragma once

#include "platform/base/WinTypes.h"

enum : WPARAM {
    kCodeNewBlocks = 0,        // driver -> hNotifyWnd, posted
    kCodeIdentify = 1,         // program -> work window, sent; reply is an identifying value
    kCodeSettingsChanged = 2,  // program -> work window or broadcast, sent
    kCodeStart = 4,            // program -> its own view, posted
    kCodeRequestChanged = 5,   // program -> all top-level windows, posted; lParam = dwMode
    kCodeBlocksTaken = 6,      // program -> work window or hAckWnd, posted
    kCodeRefresh = 9,          // conversion thread -> view, posted
};

// The reply to code 1. With the first, the work window is the partner for
// acknowledgements and settings; with the second, acknowledgements go to
// hAckWnd and settings are broadcast.
inline constexpr DWORD kDriverIdFirst = 0x56784331;
inline constexpr DWORD kDriverIdSecond = 0x56784332;

inline constexpr const char* kDriverOutputDeviceName = "Playback through Vocaryx";
inline constexpr const char* kDriverInputDeviceName = "Record through Vocaryx";
inline constexpr DWORD kDriverVersion = 0x0202;

// Where the user's preferred devices are kept (under the current user): the
// program opens them, and the driver makes its own two the preferred ones
// at its first start, as installing a sound device does.
inline constexpr const char* kSoundMapperKey = "Software\\Microsoft\\Multimedia\\Sound Mapper";
inline constexpr const char* kPlaybackValue = "Playback";
inline constexpr const char* kRecordValue = "Record";
