// The integer arithmetic of normalization: the factors derived from the
// lowest and highest sample, and their application to 8- and 16-bit sound.
// CFileWave owns the state and the scan; these are the kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/base/WinTypes.h"

struct NormFactors {
    std::int16_t nOffset = 0;      // added to every sample
    std::int16_t nMultiplier = 1;  // gain numerator
    std::int16_t nShift = 0;       // gain denominator as a power of two
};

// The factors that centre a sound between nMin and nMax (16-bit scale) and
// bring its peak to nPercent of full scale. FALSE for a constant sound,
// which is never scaled.
BOOL ComputeNormFactors(std::int16_t nMin, std::int16_t nMax, int nPercent, NormFactors* pFactors);

// Scales 16-bit sound in place. nPos is the sound position of pBuf[0]: from
// an odd position the first byte is half a sample and left alone, as is an
// odd last byte.
void NormalizeSamples16(BYTE* pBuf, std::size_t nBytes, ULONGLONG nPos, const NormFactors& factors);
// Scales 8-bit sound in place.
void NormalizeSamples8(BYTE* pBuf, std::size_t nBytes, const NormFactors& factors);

// Widen the running minimum and maximum by the samples in pBuf (16-bit:
// nBytes / 2 whole samples).
void TrackMinMax16(const BYTE* pBuf, std::size_t nBytes, std::int16_t* pMin, std::int16_t* pMax);
void TrackMinMax8(const BYTE* pBuf, std::size_t nBytes, BYTE* pMin, BYTE* pMax);
