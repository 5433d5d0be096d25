// The record at the start of the shared "memory area" mapping, through which
// the driver hands over sound blocks and the program states what it wants
// recorded. Both sides read and write it only while holding the shared-memory
// semaphore. Offsets are from the start of the mapping, integers little-endian.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

inline constexpr DWORD kSharedMemorySize = 2000000;

struct SharedRecord {
    DWORD nInstances;     // 0x00 running program instances
    DWORD nSoundsOff;     // 0x04 instances that switched event sounds off
    WORD wRecOutput;      // 0x08 1: deliver what programs play
    WORD wRecInput;       // 0x0A 1: deliver what programs capture
    DWORD hNotifyWnd;     // 0x0C window that receives code 0
    DWORD dwMode;         // 0x10 0 none, 1 real time, 2 accelerated (speed in tenths << 16)
    DWORD reserved14;
    DWORD hAckWnd;        // 0x18 driver: window for acknowledgements (second value)
    DWORD reserved1C;
    float fLostSeconds;   // 0x20 driver: seconds of sound lost
    LONG nLostMessages;   // 0x24 driver: code-0 posts that failed
    DWORD nBlocks;        // 0x28 blocks in the list
    DWORD oFirst;         // 0x2C list head, next: oldest block (0x2C or 0 when empty)
    DWORD oLast;          // 0x30 list head, previous: newest block
    BYTE reserved34[56];
    DWORD oHighWater;     // 0x6C driver: highest offset used for blocks
};

inline constexpr DWORD kListHead = 0x2C;       // the head takes part in the list as a node
inline constexpr DWORD kBlockAreaStart = 0x70;

static_assert(offsetof(SharedRecord, wRecOutput) == 0x08);
static_assert(offsetof(SharedRecord, hNotifyWnd) == 0x0C);
static_assert(offsetof(SharedRecord, dwMode) == 0x10);
static_assert(offsetof(SharedRecord, hAckWnd) == 0x18);
static_assert(offsetof(SharedRecord, fLostSeconds) == 0x20);
static_assert(offsetof(SharedRecord, nBlocks) == 0x28);
static_assert(offsetof(SharedRecord, oFirst) == kListHead);
static_assert(offsetof(SharedRecord, oHighWater) == 0x6C);
static_assert(sizeof(SharedRecord) == kBlockAreaStart);

// dwMode values.
inline constexpr DWORD kModeNone = 0;
inline constexpr DWORD kModeRealTime = 1;
inline constexpr DWORD kModeAccelerated = 2;
inline constexpr DWORD AcceleratedMode(DWORD speedTenths) { return (speedTenths << 16) | kModeAccelerated; }
inline constexpr DWORD ModeSpeedTenths(DWORD mode) { return mode >> 16; }
