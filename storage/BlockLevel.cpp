#include "storage/BlockLevel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Any channel count: one pass over the frames, the running minimum and
// maximum per channel.
template <class Sample>
DWORD PeakToPeak(const BYTE* pData, DWORD nFrames, DWORD nChannels) {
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
        pMax[c] = -0x7FFFFFFF;
    }
    const std::size_t nSamples = static_cast<std::size_t>(nFrames) * nChannels;
    for (std::size_t i = 0; i < nSamples;) {
        for (DWORD c = 0; c < nChannels; ++c, ++i) {
            Sample s;
            std::memcpy(&s, pData + i * sizeof(Sample), sizeof(Sample));
            pMin[c] = std::min<int>(pMin[c], s);
            pMax[c] = std::max<int>(pMax[c], s);
        }
    }
    DWORD dwLevel = 0;
    for (DWORD c = 0; c < nChannels; ++c) dwLevel = std::max<DWORD>(dwLevel, static_cast<DWORD>(pMax[c] - pMin[c]));
    return dwLevel;
}

// Whole rows of kLanes samples: written so that the compiler keeps each
// accumulator row in one vector register.
template <class Sample, int kLanes>
void MinMaxRows(const BYTE* __restrict pData, std::size_t nRows, Sample* __restrict pMin, Sample* __restrict pMax) {
    Sample aMin[kLanes], aMax[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        aMin[j] = pMin[j];
        aMax[j] = pMax[j];
    }
    for (std::size_t r = 0; r < nRows; ++r) {
        Sample row[kLanes];
        std::memcpy(row, pData + r * sizeof(row), sizeof(row));
        for (int j = 0; j < kLanes; ++j) {
            aMin[j] = row[j] < aMin[j] ? row[j] : aMin[j];
            aMax[j] = row[j] > aMax[j] ? row[j] : aMax[j];
        }
    }
    for (int j = 0; j < kLanes; ++j) {
        pMin[j] = aMin[j];
        pMax[j] = aMax[j];
    }
}

// Channel counts that divide the lanes of one 16-byte row: sample i always
// lands in lane i % kLanes, which belongs to channel i % nChannels, so the
// lanes keep every channel apart.
template <class Sample>
DWORD PeakToPeakLanes(const BYTE* pData, std::size_t nSamples, DWORD nChannels) {
    constexpr int kLanes = 16 / sizeof(Sample);
    Sample aMin[kLanes], aMax[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        aMin[j] = std::numeric_limits<Sample>::max();
        aMax[j] = std::numeric_limits<Sample>::min();
    }
    const std::size_t nRows = nSamples / kLanes;
    MinMaxRows<Sample, kLanes>(pData, nRows, aMin, aMax);
    for (std::size_t i = nRows * kLanes, j = 0; i < nSamples; ++i, ++j) {
        Sample s;
        std::memcpy(&s, pData + i * sizeof(Sample), sizeof(Sample));
        aMin[j] = std::min(aMin[j], s);
        aMax[j] = std::max(aMax[j], s);
    }
    DWORD dwLevel = 0;
    for (DWORD c = 0; c < nChannels; ++c) {
        int nMin = aMin[c];
        int nMax = aMax[c];
        for (DWORD j = c + nChannels; j < static_cast<DWORD>(kLanes); j += nChannels) {
            nMin = std::min<int>(nMin, aMin[j]);
            nMax = std::max<int>(nMax, aMax[j]);
        }
        dwLevel = std::max<DWORD>(dwLevel, static_cast<DWORD>(nMax - nMin));
    }
    return dwLevel;
}

}  // namespace

DWORD BlockLevel(const WAVEFORMATEX& wf, const BYTE* pData, DWORD dwLength) {
    const DWORD nChannels = wf.nChannels;
    if (nChannels == 0 || (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16)) return 0;
    const DWORD nFrames = dwLength / (nChannels * (wf.wBitsPerSample / 8));
    if (nFrames == 0) return 0;
    const std::size_t nSamples = static_cast<std::size_t>(nFrames) * nChannels;
    if (wf.wBitsPerSample == 8) {
        if (16 % nChannels == 0) return PeakToPeakLanes<std::uint8_t>(pData, nSamples, nChannels) * 256;
        return PeakToPeak<std::uint8_t>(pData, nFrames, nChannels) * 256;
    }
    if (8 % nChannels == 0) return PeakToPeakLanes<std::int16_t>(pData, nSamples, nChannels);
    return PeakToPeak<std::int16_t>(pData, nFrames, nChannels);
}
