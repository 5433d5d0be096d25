// The one PCM format record of the program.
#pragma once

#include <cstring>

#include "platform/base/WinTypes.h"

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// The 18 bytes of the platform's record plus 2 bytes that are always zero,
// so that two formats compare equal exactly when their 20 bytes do.
// wFormatTag 0 means "no format".
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
    WORD wReserved;
};
static_assert(sizeof(WAVEFORMATEX) == 20);

inline bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return std::memcmp(&a, &b, sizeof(WAVEFORMATEX)) == 0;
}

// A PCM format with block align and byte rate derived from the rest.
inline WAVEFORMATEX MakePcmFormat(DWORD nSamplesPerSec, WORD wBitsPerSample, WORD nChannels) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = nChannels;
    wf.nSamplesPerSec = nSamplesPerSec;
    wf.wBitsPerSample = wBitsPerSample;
    wf.nBlockAlign = static_cast<WORD>(nChannels * (wBitsPerSample / 8));
    wf.nAvgBytesPerSec = nSamplesPerSec * wf.nBlockAlign;
    return wf;
}
