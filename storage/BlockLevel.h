// The level of a block of sound: the largest peak-to-peak swing of any one
// channel, on a 16-bit scale (8-bit swings count 256 times). 0 means
// digital silence; other bit depths also give 0.
#pragma once

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

DWORD BlockLevel(const WAVEFORMATEX& wf, const BYTE* pData, DWORD dwLength);

// The byte that stands for silence in a format: 0x80 for 8-bit, else 0.
inline BYTE SilenceByte(const WAVEFORMATEX& wf) { return wf.wBitsPerSample == 8 ? 0x80 : 0; }
