#include "storage/BlockLevel.h"

#include <algorithm>
#include <cstring>

DWORD BlockLevel(const WAVEFORMATEX& wf, const BYTE* pData, DWORD dwLength) {
    const DWORD nChannels = wf.nChannels;
    if (nChannels == 0 || (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16)) return 0;
    const DWORD nBytes = wf.wBitsPerSample / 8;
    const DWORD nFrame = nChannels * nBytes;
    const DWORD nFrames = dwLength / nFrame;
    if (nFrames == 0) return 0;
    DWORD dwLevel = 0;
    for (DWORD c = 0; c < nChannels; ++c) {
        int nMin = 0x7FFFFFFF;
        int nMax = -0x7FFFFFFF;
        const BYTE* p = pData + c * nBytes;
        for (DWORD i = 0; i < nFrames; ++i, p += nFrame) {
            int v;
            if (nBytes == 1) {
                v = *p;
            } else {
                std::int16_t s;
                std::memcpy(&s, p, 2);
                v = s;
            }
            nMin = std::min(nMin, v);
            nMax = std::max(nMax, v);
        }
        dwLevel = std::max<DWORD>(dwLevel, static_cast<DWORD>(nMax - nMin));
    }
    return nBytes == 1 ? dwLevel * 256 : dwLevel;
}
