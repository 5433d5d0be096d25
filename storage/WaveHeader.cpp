/*
 * Builds the 44-byte WAVE header byte by byte: the RIFF size, a 16-byte fmt chunk copied field by
 * field from wf, then the data chunk's size.
 */
#include "storage/WaveHeader.h"

#include <cstring>

namespace {

// Lowest byte first, as RIFF stores numbers: 0x12345678 becomes 78 56 34 12.
void PutDword(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

void PutWord(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

}  // namespace

void MakeWaveHeader(BYTE (&header)[kWaveHeaderSize], const WAVEFORMATEX& wf, DWORD dwDataSize) {
    std::memcpy(header, "RIFF", 4);
    // Held at the largest size instead of wrapping for data just below 4 GB.
    PutDword(header + 4, dwDataSize > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dwDataSize + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutDword(header + 16, 16);
    PutWord(header + 20, wf.wFormatTag);
    PutWord(header + 22, wf.nChannels);
    PutDword(header + 24, wf.nSamplesPerSec);
    PutDword(header + 28, wf.nAvgBytesPerSec);
    PutWord(header + 32, wf.nBlockAlign);
    PutWord(header + 34, wf.wBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    // The data size is written unclamped, while the RIFF size above is data plus 36, so 1000 sound
    // bytes give a RIFF size of 1036.
    PutDword(header + 40, dwDataSize);
}
