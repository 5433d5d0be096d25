// The 64-byte record in front of every block of recorded sound, from the
// driver or from the sound card, followed by DL sound bytes when B is not 0.
// The audio engine fills it; the work file only reads it.
#pragma once

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

struct CBH {
    DWORD N;   // producer's list link; ignored here
    DWORD P;   // producer's list link; ignored here
    DWORD E;   // event word: type, stream kind and flags (below)
    DWORD T;   // GetTickCount of the event
    WAVEFORMATEX F;  // the stream's format
    LONG S;    // stream number
    DWORD B;   // number of the block whose sound follows; 0 = none
    DWORD LB;  // 0, or the first block of the loop this block belongs to
    DWORD Ls;  // times the loop is played
    DWORD DL;  // sound bytes that follow
    DWORD BE;  // 0, or a block whose playing has ended
    DWORD BS;  // 0, or a block whose playing has started

    // The sound bytes that follow the record.
    const BYTE* Data() const { return reinterpret_cast<const BYTE*>(this + 1); }
};
static_assert(sizeof(CBH) == 64);

// Event types (E & CBH_TYPE_MASK).
inline constexpr DWORD CBH_TYPE_MASK = 0xF;
inline constexpr DWORD CBH_STREAM_OPEN = 1;
inline constexpr DWORD CBH_STREAM_CLOSE = 2;
inline constexpr DWORD CBH_BLOCK = 3;
inline constexpr DWORD CBH_CUT = 4;
inline constexpr DWORD CBH_RESUME = 5;
// Stream kinds (E & CBH_KIND_MASK); 0 means the newest stream of each kind.
inline constexpr DWORD CBH_KIND_MASK = 0xF00;
inline constexpr DWORD CBH_INPUT = 0x100;
inline constexpr DWORD CBH_OUTPUT = 0x200;
// Flags.
inline constexpr DWORD CBH_LIMITED = 0x10;  // the BE end is limited by elapsed time
inline constexpr DWORD CBH_UNPACED = 0x20;  // sound not delivered in real time
inline constexpr DWORD CBH_PAUSED = 0x40;   // the event opens no fragment
// A closing while the request stands: the sound server went away, and the
// driver ends its streams rather than leave the recording waiting.
inline constexpr DWORD CBH_SERVER_GONE = 0x80;
// On an opening: the stream delivers a block every block time while the
// request stands (a generated source paced in real time, a recorder of a
// source that runs on), so a longer silence means a fault. A stream of the
// server's sink is quiet while nobody plays and never carries it.
inline constexpr DWORD CBH_STEADY = 0x1000;
// A closing while the request stands: the driver's source stalled (its
// reader gave nothing, or its thread stopped cycling, for twice the block
// time), and the driver ends the stream rather than leave the recording
// waiting.
inline constexpr DWORD CBH_STALLED = 0x2000;
// The bytes of a driver block: about a tenth of a second, nAvgBytesPerSec
// / 10 rounded up to 8 and then to the block align. Its time is the "block
// time" both sides judge a stall by.
inline constexpr DWORD CbhBlockBytes(const WAVEFORMATEX& wf) {
    DWORD n = wf.nAvgBytesPerSec / 10;
    n = (n + 7) / 8 * 8;
    if (wf.nBlockAlign > 1) n = (n + wf.nBlockAlign - 1) / wf.nBlockAlign * wf.nBlockAlign;
    const DWORD nMin = wf.nBlockAlign > 1 ? wf.nBlockAlign : 1;
    return n > nMin ? n : nMin;
}
