/*
 * Moves sound between 8- or 16-bit PCM and floats on the 16-bit scale, with a decimating FIR
 * filter in between. Each public function checks its count and then picks a fixed-shape kernel for
 * the common cases: a channel count equal to the work width, stereo folded to or spread from one
 * working channel, or 10, 14, 18 or 20 taps with step 1, 2 or 4. Otherwise a general loop does the
 * same arithmetic in the same summing order. Calls share no state.
 */
#include "storage/ConvKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "storage/VectorKernel.h"

namespace {

// memcpy reads the two bytes as an int16_t without needing alignment.
inline float Sample16(const BYTE* p) {
    std::int16_t s;
    std::memcpy(&s, p, 2);
    return static_cast<float>(s);
}

// Unsigned 8-bit samples are centred on 128 and scaled by 256: 0 gives -32768, 128 gives 0 and 255
// gives 32512.
inline float Sample8(BYTE b) { return static_cast<float>((static_cast<int>(b) - 128) * 256); }

// The written value: rounded by adding 0.49 away from zero, then clipped.
// Clipping after the rounding gives what clipping before it gives (the
// bounds are whole numbers that rounding keeps, and rounding never lowers a
// larger value), and only this order vectorizes. The converter's values stay
// far inside the int range, so the conversion is always defined.
inline int RoundClip(float f) {
    // Adding 0.49 instead of 0.5 truncates halves toward zero: 2.5 becomes 2.99 and then 2, -2.6
    // becomes -3.09 and then -3, and 40000.3 becomes 40000 and is then clipped to 32767.
    const double d = f;
    return std::clamp(static_cast<int>(d + std::copysign(0.49, d)), -32768, 32767);
}

// The inverse of Sample8 over the clipped range: -32768 gives 0, 0 gives 128 and 32767 gives 255.
inline BYTE ToByte(int nValue) { return static_cast<BYTE>((nValue >> 8) + 128); }

VX_VECTOR_KERNEL void Floats16(const BYTE* __restrict pSrc, std::size_t nValues, float* __restrict pOut) {
    // nValues counts samples, frames times channels, because both sides use the same interleaved
    // layout.
    for (std::size_t i = 0; i < nValues; ++i) pOut[i] = Sample16(pSrc + 2 * i);
}

VX_VECTOR_KERNEL void Floats8(const BYTE* __restrict pSrc, std::size_t nValues, float* __restrict pOut) {
    for (std::size_t i = 0; i < nValues; ++i) pOut[i] = Sample8(pSrc[i]);
}

// Stereo to one working channel: the sum of both times 1/2, as for any count.
VX_VECTOR_KERNEL void Average16x2(const BYTE* __restrict pSrc, std::size_t nFrames, float* __restrict pOut) {
    // Frames are 4 bytes. Multiplying by 0.5 is AverageAny's 1/nChannels for two channels, so both
    // paths give the same value.
    for (std::size_t i = 0; i < nFrames; ++i) pOut[i] = (Sample16(pSrc + 4 * i) + Sample16(pSrc + 4 * i + 2)) * 0.5f;
}

VX_VECTOR_KERNEL void Average8x2(const BYTE* __restrict pSrc, std::size_t nFrames, float* __restrict pOut) {
    for (std::size_t i = 0; i < nFrames; ++i) pOut[i] = (Sample8(pSrc[2 * i]) + Sample8(pSrc[2 * i + 1])) * 0.5f;
}

VX_VECTOR_KERNEL void AverageAny(const BYTE* __restrict pSrc, std::size_t nFrames, int nChannels, bool b16,
                                 float* __restrict pOut) {
    // The sum is multiplied by a reciprocal rather than divided, so two channels give exactly what
    // the stereo kernels give.
    const float fScale = 1.0f / static_cast<float>(nChannels);
    for (std::size_t i = 0; i < nFrames; ++i) {
        float fSum = 0.0f;
        for (int ch = 0; ch < nChannels; ++ch) {
            const std::size_t n = i * static_cast<std::size_t>(nChannels) + static_cast<std::size_t>(ch);
            // Sample n is channel ch of interleaved frame i; the channels are summed in order.
            fSum += b16 ? Sample16(pSrc + 2 * n) : Sample8(pSrc[n]);
        }
        pOut[i] = fSum * fScale;
    }
}

// The filter with its shape known at compile time: the taps unroll, the
// frames vectorize, and the sum stays in a register.
template <int TAPS, int STEP, int WORK>
VX_VECTOR_KERNEL void FirFixed(const float* __restrict pIn, float* __restrict pOut, LONGLONG nOut,
                               const float* pCoefs) {
    // The taps are copied into a local array of compile-time size. The sum runs from tap 0 upward,
    // as in FirAny, so the results are identical.
    float c[TAPS];
    for (int t = 0; t < TAPS; ++t) c[t] = pCoefs[t];
    for (LONGLONG k = 0; k < nOut; ++k) {
        for (int ch = 0; ch < WORK; ++ch) {
            // Output frame k starts at input frame k * STEP: with TAPS 10, STEP 2 and WORK 2,
            // output frame 3 channel 1 reads in[(6 + t) * 2 + 1] for t = 0 to 9.
            const float* p = pIn + k * STEP * WORK + ch;
            float fSum = c[0] * p[0];
            for (int t = 1; t < TAPS; ++t) fSum += c[t] * p[t * WORK];
            pOut[k * WORK + ch] = fSum;
        }
    }
}

VX_VECTOR_KERNEL void FirAny(const float* pIn, float* pOut, LONGLONG nOut, int nWork, int nStep, const float* pCoefs,
                             int nTaps) {
    for (LONGLONG k = 0; k < nOut; ++k) {
        for (int ch = 0; ch < nWork; ++ch) {
            const float* p = pIn + k * nStep * nWork + ch;
            float fSum = pCoefs[0] * p[0];
            // t * nWork is widened so the offset is computed in 64 bits.
            for (int t = 1; t < nTaps; ++t) fSum += pCoefs[t] * p[static_cast<LONGLONG>(t) * nWork];
            pOut[k * nWork + ch] = fSum;
        }
    }
}

template <int TAPS>
bool FirTaps(const float* pIn, float* pOut, LONGLONG nOut, int nWork, int nStep, const float* pCoefs) {
    // Returns false for shapes that have no instantiation, so ConvFir falls back to FirAny.
    if (nWork != 1 && nWork != 2) return false;
    const bool bMono = nWork == 1;
    switch (nStep) {
        case 1:
            bMono ? FirFixed<TAPS, 1, 1>(pIn, pOut, nOut, pCoefs) : FirFixed<TAPS, 1, 2>(pIn, pOut, nOut, pCoefs);
            return true;
        case 2:
            bMono ? FirFixed<TAPS, 2, 1>(pIn, pOut, nOut, pCoefs) : FirFixed<TAPS, 2, 2>(pIn, pOut, nOut, pCoefs);
            return true;
        case 4:
            bMono ? FirFixed<TAPS, 4, 1>(pIn, pOut, nOut, pCoefs) : FirFixed<TAPS, 4, 2>(pIn, pOut, nOut, pCoefs);
            return true;
        default:
            return false;
    }
}

}  // namespace

void ConvSamplesToFloats(const BYTE* pSrc, LONGLONG nFrames, int nChannels, int nBits, int nWork, float* pOut) {
    if (nFrames <= 0) return;
    const auto n = static_cast<std::size_t>(nFrames);
    const bool b16 = nBits == 16;
    // Any nWork other than nChannels is taken as one working channel, so one value is written per
    // frame; any nBits other than 16 is read as 8-bit.
    if (nWork == nChannels) {
        const std::size_t nValues = n * static_cast<std::size_t>(nChannels);
        b16 ? Floats16(pSrc, nValues, pOut) : Floats8(pSrc, nValues, pOut);
    } else if (nChannels == 2) {
        b16 ? Average16x2(pSrc, n, pOut) : Average8x2(pSrc, n, pOut);
    } else {
        AverageAny(pSrc, n, nChannels, b16, pOut);
    }
}

void ConvFir(const float* pIn, float* pOut, LONGLONG nOut, int nWork, int nStep, const float* pCoefs, int nTaps) {
    // Only these four tap counts have fixed kernels; any other count, or an unsupported step or
    // width, goes to FirAny.
    if (nOut <= 0) return;
    bool bDone = false;
    switch (nTaps) {
        case 10:
            bDone = FirTaps<10>(pIn, pOut, nOut, nWork, nStep, pCoefs);
            break;
        case 14:
            bDone = FirTaps<14>(pIn, pOut, nOut, nWork, nStep, pCoefs);
            break;
        case 18:
            bDone = FirTaps<18>(pIn, pOut, nOut, nWork, nStep, pCoefs);
            break;
        case 20:
            bDone = FirTaps<20>(pIn, pOut, nOut, nWork, nStep, pCoefs);
            break;
        default:
            break;
    }
    if (!bDone) FirAny(pIn, pOut, nOut, nWork, nStep, pCoefs, nTaps);
}

namespace {

VX_VECTOR_KERNEL void Samples16(const float* __restrict pValues, std::size_t nValues, BYTE* __restrict pDst) {
    for (std::size_t i = 0; i < nValues; ++i) {
        // RoundClip has already limited the value to the int16 range, so the narrowing keeps it.
        const auto s = static_cast<std::int16_t>(RoundClip(pValues[i]));
        std::memcpy(pDst + 2 * i, &s, 2);
    }
}

VX_VECTOR_KERNEL void Samples8(const float* __restrict pValues, std::size_t nValues, BYTE* __restrict pDst) {
    for (std::size_t i = 0; i < nValues; ++i) pDst[i] = ToByte(RoundClip(pValues[i]));
}

// One working channel to both channels of a stereo target.
VX_VECTOR_KERNEL void Samples16x2(const float* __restrict pValues, std::size_t nFrames, BYTE* __restrict pDst) {
    for (std::size_t i = 0; i < nFrames; ++i) {
        // The same sample goes into both halves of the 4-byte frame.
        const auto s = static_cast<std::int16_t>(RoundClip(pValues[i]));
        std::memcpy(pDst + 4 * i, &s, 2);
        std::memcpy(pDst + 4 * i + 2, &s, 2);
    }
}

VX_VECTOR_KERNEL void Samples8x2(const float* __restrict pValues, std::size_t nFrames, BYTE* __restrict pDst) {
    for (std::size_t i = 0; i < nFrames; ++i) {
        const BYTE b = ToByte(RoundClip(pValues[i]));
        pDst[2 * i] = b;
        pDst[2 * i + 1] = b;
    }
}

void SamplesAny(const float* pValues, std::size_t nFrames, std::size_t nChannels, bool b16, BYTE* pDst) {
    for (std::size_t i = 0; i < nFrames; ++i) {
        // Rounded once per frame and copied to every channel; s goes unused for 8-bit targets.
        const int nValue = RoundClip(pValues[i]);
        const auto s = static_cast<std::int16_t>(nValue);
        for (std::size_t ch = 0; ch < nChannels; ++ch) {
            if (b16) {
                std::memcpy(pDst + 2 * (i * nChannels + ch), &s, 2);
            } else {
                pDst[i * nChannels + ch] = ToByte(nValue);
            }
        }
    }
}

}  // namespace

void ConvFloatsToSamples(const float* pValues, LONGLONG nFrames, int nWork, int nChannels, int nBits, BYTE* pDst) {
    if (nFrames <= 0) return;
    const auto n = static_cast<std::size_t>(nFrames);
    const bool b16 = nBits == 16;
    // Mirrors ConvSamplesToFloats: when nWork differs from nChannels, pValues holds one value per
    // frame.
    if (nWork == nChannels) {
        const std::size_t nValues = n * static_cast<std::size_t>(nChannels);
        b16 ? Samples16(pValues, nValues, pDst) : Samples8(pValues, nValues, pDst);
    } else if (nChannels == 2) {
        b16 ? Samples16x2(pValues, n, pDst) : Samples8x2(pValues, n, pDst);
    } else {
        SamplesAny(pValues, n, static_cast<std::size_t>(nChannels), b16, pDst);
    }
}
