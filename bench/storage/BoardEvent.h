// Sound-board events for the benchmarks that record into a work file: the
// 64-byte record of one block of a single stream, followed by room for its
// sound, which the caller fills.
#pragma once

#include <cstring>
#include <vector>

#include "contract/CBH.h"
#include "platform/base/WaveFormat.h"

// Block nBlock of a stream whose last block is nLast, at dwTime, with
// nBytes of (silent) sound of wf after the record.
inline std::vector<BYTE> MakeBoardEvent(const WAVEFORMATEX& wf, DWORD nBlock, DWORD nLast, DWORD dwTime,
                                        DWORD nBytes) {
    std::vector<BYTE> bytes(sizeof(CBH) + nBytes, 0);
    CBH head{};
    head.E = 0x103;
    head.T = dwTime;
    head.F = wf;
    head.S = 1;
    head.B = nBlock;
    head.BE = nBlock;
    head.BS = nBlock == nLast ? 0 : nBlock + 1;
    head.DL = nBytes;
    std::memcpy(bytes.data(), &head, sizeof head);
    return bytes;
}
