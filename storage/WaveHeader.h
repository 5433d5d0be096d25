// The fixed 44-byte header of every WAVE file the program writes: RIFF,
// one 16-byte "fmt " chunk and the "data" chunk header, nothing else.
#pragma once

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"

inline constexpr DWORD kWaveHeaderSize = 44;

// Fills header with the layout for dwDataSize sound bytes of format wf.
void MakeWaveHeader(BYTE (&header)[kWaveHeaderSize], const WAVEFORMATEX& wf, DWORD dwDataSize);
