// The work file's bookkeeping records. All of them come from its DynMBlocks
// pool, begin with the primary link pair and a tag naming their kind, and
// live until the next ResetRecording. Plain data: the pool hands them out
// zeroed.
#pragma once

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"
#include "storage/DynMBlocks.h"

struct DMB_Buf;
struct DMB_UniSnF;

// Stream kinds as indexes of the work file's per-kind lists.
inline constexpr int KIND_INPUT = 0;
inline constexpr int KIND_OUTPUT = 1;

// One per distinct format seen, in the format list.
struct DMB_Format {
    DMB_Rec rec;
    WAVEFORMATEX wf;
    // Finished fragments recorded in this format, not rounded: a fragment
    // shorter than a millisecond still makes its format the recording's.
    double dMilliseconds;
};

// One per stream, in the stream list of its kind, newest last.
struct DMB_Stream {
    DMB_Rec rec;
    LONG nStream;               // S
    DWORD nKind;                // KIND_INPUT or KIND_OUTPUT
    DMB_Format* pConvFormat;    // the format its sound is stored in
    DMB_Format* pSrcFormat;     // the format of its events
    DMB_Rec bufList;            // its DMB_Buf records in block order
    DMB_UniSnF* pCurFrag;       // the open fragment, or null
    DWORD dwLoopCount;          // Ls of the latest loop
    DWORD dwStartTime;          // T of the last open
    DMB_Buf* pStartBuf;         // where the next piece starts, or null
    DWORD dwStartOffset;        // converted bytes of pStartBuf used by closed pieces
    bool bClosed;
    bool bUnpaced;
};

// DMB_Buf flags.
inline constexpr DWORD BUF_PLACEHOLDER = 0x1;  // no sound yet
inline constexpr DWORD BUF_CONVERTED = 0x2;
inline constexpr DWORD BUF_LEAD_READ = 0x4;    // read as lead-in by its successor
inline constexpr DWORD BUF_TAIL_READ = 0x8;    // read as tail by its predecessor
inline constexpr DWORD BUF_SUCC_ARRIVED = 0x10;

// One per block of sound, per placeholder, or per loop group.
struct DMB_Buf {
    DMB_Rec rec;
    DWORD dwBlock;          // B (BS for a placeholder)
    DWORD dwSrcLen;         // DL; a loop group: its members' sum
    ULONGLONG ullSrcStart;  // source bytes of the same list before this record
    DWORD dwConvLen;        // bytes in the conversion format; a group: all passes
    DWORD dwOnePassLen;     // a loop group: its members' converted lengths
    LONGLONG llMainPos;     // where its converted bytes start in the main file; -1 none
    DMB_Rec members;        // a loop group: its member records
    DMB_Link queue;         // the conversion queue; zero when not queued
    DMB_Stream* pStream;
    DMB_Buf* pLoopGroup;    // a member: its group
    DWORD dwPlaceOffset;    // place in the intermediate file
    DWORD dwPlaceBlock;
    DWORD dwLevel;          // peak-to-peak amplitude
    DWORD dwFlags;

    bool IsQueued() const { return queue.pNext != nullptr; }
    bool IsLoopGroup() const { return members.pszTag == kDmbHeadTag; }
};
static_assert(offsetof(DMB_Buf, queue) + sizeof(DMB_Link) <= DynMBlocks::kMaxLinkOffset);

// One piece of a fragment: a stretch of converted bytes starting in one buffer.
struct DMB_MinSnF {
    DMB_Rec rec;
    DMB_Buf* pStartBuf;  // possibly a loop group
    DWORD dwLength;      // converted bytes
    DWORD dwOffset;      // into the start buffer's converted bytes
};

// DMB_UniSnF flags.
inline constexpr DWORD FRAG_RESUMED = 0x1;
inline constexpr DWORD FRAG_CLOSED = 0x2 | 0x4;
inline constexpr DWORD FRAG_OVERLAP = 0x8;

// One fragment: an uninterrupted stretch of one stream in time.
struct DMB_UniSnF {
    DMB_Rec rec;
    ULONGLONG ullTotal;      // sum of its pieces' lengths
    DMB_Stream* pStream;
    DMB_Rec pieces;          // its DMB_MinSnF records
    DWORD dwStartTime;
    DWORD dwEndTime;
    LONGLONG llTimeShift;    // bytes; always 0
    DWORD dwLevel;
    DWORD dwFlags;
};

// One slice of the finished time line; [k] is per kind.
struct DMB_SimSnF {
    DMB_Rec rec;
    ULONGLONG ullLength[2];     // kind k's part in its conversion format; 0 absent
    ULONGLONG ullOffset[2];     // where kind k's part starts in its fragment
    ULONGLONG ullOutLength[2];  // the same in the output format
    ULONGLONG ullOutOffset[2];
    ULONGLONG ullSliceLength;   // the larger output length
    DMB_UniSnF* pFrag[2];
};
