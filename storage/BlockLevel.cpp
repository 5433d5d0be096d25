/*
 * Measures a block's level as the largest peak-to-peak swing of any single channel. BlockLevel
 * checks the format and frame count, then chooses between a generic 8-bit pass, a fast pass for
 * 16-bit mono and stereo, and a generic 16-bit pass for more channels. The 8-bit results are
 * scaled by 256 onto the 16-bit range. Samples are read with memcpy, so the buffer needs no
 * particular alignment.
 */
#include "storage/BlockLevel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// One pass over the frames, the running minimum and maximum per channel.
template <class Sample>
DWORD PeakToPeak(const BYTE* pData, DWORD nFrames, DWORD nChannels) {
    // Up to eight channels use stack arrays; more channels use vectors, so any channel count
    // works.
    constexpr int kFixed = 8;
    int aMin[kFixed], aMax[kFixed];
    std::vector<int> vMin, vMax;
    int* pMin = aMin;
    int* pMax = aMax;
    if (nChannels > kFixed) {
        vMin.resize(nChannels);
        vMax.resize(nChannels);
        pMin = vMin.data();
        pMax = vMax.data();
    }
    for (DWORD c = 0; c < nChannels; ++c) {
        pMin[c] = 0x7FFFFFFF;
        // Start values that any sample replaces; because nFrames is above 0, every channel sees at
        // least one sample.
        pMax[c] = -0x7FFFFFFF;
    }
    const std::size_t nSamples = static_cast<std::size_t>(nFrames) * nChannels;
    for (std::size_t i = 0; i < nSamples;) {
        for (DWORD c = 0; c < nChannels; ++c, ++i) {
            Sample s;
            std::memcpy(&s, pData + i * sizeof(Sample), sizeof(Sample));
            // uint8_t samples run from 0 to 255, so 8-bit silence at 128 swings 0, just like
            // 16-bit silence at 0.
            pMin[c] = std::min<int>(pMin[c], s);
            pMax[c] = std::max<int>(pMax[c], s);
        }
    }
    DWORD dwLevel = 0;
    // A full 16-bit swing from -32768 to 32767 is 65535; a full 8-bit swing of 255 becomes 65280
    // after BlockLevel multiplies it by 256.
    for (DWORD c = 0; c < nChannels; ++c) dwLevel = std::max<DWORD>(dwLevel, static_cast<DWORD>(pMax[c] - pMin[c]));
    return dwLevel;
}

// Mono and stereo 16-bit, the common cases, as plain loops the compiler
// can vectorise.
DWORD PeakToPeak16(const BYTE* pData, DWORD nFrames, DWORD nChannels) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(nFrames) * nChannels);
    // The copy gives aligned int16_t values whatever the alignment of pData.
    std::memcpy(samples.data(), pData, samples.size() * 2);
    if (nChannels == 1) {
        const auto [pLo, pHi] = std::minmax_element(samples.begin(), samples.end());
        return static_cast<DWORD>(*pHi - *pLo);
    }
    int nMin0 = 32767, nMax0 = -32768, nMin1 = 32767, nMax1 = -32768;
    // Samples alternate between channel 0 and channel 1; the count is nFrames * 2, which is always
    // even.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        nMin0 = std::min<int>(nMin0, samples[i]);
        nMax0 = std::max<int>(nMax0, samples[i]);
        nMin1 = std::min<int>(nMin1, samples[i + 1]);
        nMax1 = std::max<int>(nMax1, samples[i + 1]);
    }
    return static_cast<DWORD>(std::max(nMax0 - nMin0, nMax1 - nMin1));
}

}  // namespace

DWORD BlockLevel(const WAVEFORMATEX& wf, const BYTE* pData, DWORD dwLength) {
    const DWORD nChannels = wf.nChannels;
    if (nChannels == 0 || (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16)) return 0;
    // Trailing bytes short of a whole frame are ignored: 10 bytes of 4-channel 16-bit sound make 1
    // frame.
    const DWORD nFrames = dwLength / (nChannels * (wf.wBitsPerSample / 8));
    // Less than one frame, including a length of 0, reports silence.
    if (nFrames == 0) return 0;
    if (wf.wBitsPerSample == 8) return PeakToPeak<std::uint8_t>(pData, nFrames, nChannels) * 256;
    if (nChannels <= 2) return PeakToPeak16(pData, nFrames, nChannels);
    return PeakToPeak<std::int16_t>(pData, nFrames, nChannels);
}
