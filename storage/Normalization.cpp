#include "storage/Normalization.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "storage/VectorKernel.h"

namespace {

// The offset sample as a signed 16-bit value. A sample beyond the scanned
// range (sound added after the scan) is held at the range's end instead of
// wrapping around to the opposite sign; inside the range both are the same.
inline int Offset16(int nSample, int nOffset) { return std::clamp(nSample + nOffset, -32768, 32767); }

inline int Scale(int nValue, int nMultiplier, int nShift) {
    return std::clamp((nValue * nMultiplier) >> nShift, -32768, 32767);
}

}  // namespace

BOOL ComputeNormFactors(std::int16_t nMin, std::int16_t nMax, int nPercent, NormFactors* pFactors) {
    if (nMin >= nMax) return FALSE;
    const int nOffset = std::clamp(-((nMax + nMin) / 2), -32768, 32767);
    const int nPeak = std::max(std::abs(nMax + nOffset), std::abs(nMin + nOffset));
    double g = 32766.0 / nPeak * nPercent * 0.01;
    if (nPercent == 100 && g < 1.0) {
        g = 1.0;
    } else if (g > 32767.0) {
        g = 32767.0;
    }
    int nShift = 0;
    while (g < 16383.0 && g != 1.0 && nShift < 16) {
        ++nShift;
        g *= 2;
    }
    pFactors->nOffset = static_cast<std::int16_t>(nOffset);
    pFactors->nMultiplier = static_cast<std::int16_t>(static_cast<int>(g));
    pFactors->nShift = static_cast<std::int16_t>(nShift);
    return TRUE;
}

// The factors are read into locals first: the buffer is bytes, which may
// alias anything, and the loops vectorize only when the compiler knows that
// writing the sound cannot change them.
VX_VECTOR_KERNEL void NormalizeSamples16(BYTE* pBuf, std::size_t nBytes, ULONGLONG nPos, const NormFactors& factors) {
    if ((nPos & 1) != 0 && nBytes > 0) {
        ++pBuf;
        --nBytes;
    }
    const int nOffset = factors.nOffset;
    const int nMultiplier = factors.nMultiplier;
    const int nShift = factors.nShift;
    const std::size_t nSamples = nBytes / 2;
    for (std::size_t i = 0; i < nSamples; ++i) {
        std::int16_t s;
        std::memcpy(&s, pBuf + 2 * i, 2);
        const auto y = static_cast<std::int16_t>(Scale(Offset16(s, nOffset), nMultiplier, nShift));
        std::memcpy(pBuf + 2 * i, &y, 2);
    }
}

VX_VECTOR_KERNEL void NormalizeSamples8(BYTE* pBuf, std::size_t nBytes, const NormFactors& factors) {
    const int nOffset = factors.nOffset;
    const int nMultiplier = factors.nMultiplier;
    const int nShift = factors.nShift;
    for (std::size_t i = 0; i < nBytes; ++i) {
        const int s = Offset16((static_cast<int>(pBuf[i]) - 128) * 256, nOffset);
        pBuf[i] = static_cast<BYTE>((Scale(s, nMultiplier, nShift) >> 8) + 128);
    }
}

VX_VECTOR_KERNEL void TrackMinMax16(const BYTE* pBuf, std::size_t nBytes, std::int16_t* pMin, std::int16_t* pMax) {
    int nMin = *pMin;
    int nMax = *pMax;
    const std::size_t nSamples = nBytes / 2;
    for (std::size_t i = 0; i < nSamples; ++i) {
        std::int16_t s;
        std::memcpy(&s, pBuf + 2 * i, 2);
        nMin = std::min<int>(nMin, s);
        nMax = std::max<int>(nMax, s);
    }
    *pMin = static_cast<std::int16_t>(nMin);
    *pMax = static_cast<std::int16_t>(nMax);
}

VX_VECTOR_KERNEL void TrackMinMax8(const BYTE* pBuf, std::size_t nBytes, BYTE* pMin, BYTE* pMax) {
    BYTE nMin = *pMin;
    BYTE nMax = *pMax;
    for (std::size_t i = 0; i < nBytes; ++i) {
        nMin = std::min(nMin, pBuf[i]);
        nMax = std::max(nMax, pBuf[i]);
    }
    *pMin = nMin;
    *pMax = nMax;
}
