// Converts PCM sound between formats (rate, channel count, 8 or 16 bits) on
// arbitrary byte ranges of a longer sound, so that pieces converted
// separately join without seams: the caller asks which source range a target
// range needs (SrcFirst, SrcEnd), supplies exactly those bytes (silence for
// what lies outside the sound) and converts. Works in floating point on a
// 16-bit scale. One object per user; not shared between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"
#include "storage/ConvInterpolation.h"

// The byte count of format b that covers the duration of nCount bytes of
// format a, rounded down to whole frames of b.
ULONGLONG Conv(ULONGLONG nCount, const WAVEFORMATEX& a, const WAVEFORMATEX& b);

// One row of the low-pass filter table.
struct ConvFilter {
    double dRatioLimit;
    int nTaps;                // 0: no filter
    const float* pCoefs;      // nTaps coefficients
};

// The filter for a rate ratio (always >= 1): the first row whose limit is
// not below it.
const ConvFilter& ChooseConvFilter(double dRatio);

// A converted value as a 16-bit sample: clipped to -32768 ... 32767, then
// rounded by adding 0.49 away from zero and truncating toward zero.
int ConvRoundSample(float fValue);

class CSampleConverter {
public:
    CSampleConverter() = default;

    void SetFormats(const WAVEFORMATEX& src, const WAVEFORMATEX& dst);
    ULONGLONG DstBytes(ULONGLONG nCount) const { return Conv(nCount, m_src, m_dst); }
    // First source byte needed for the target bytes from nTargetPos on (may
    // be negative: the filter's lead-in before the sound).
    LONGLONG SrcFirst(ULONGLONG nTargetPos);
    // The source byte after the last one needed for the target bytes before
    // nTargetEnd.
    LONGLONG SrcEnd(ULONGLONG nTargetEnd);
    // Converts the remembered source range into the remembered target range:
    // pSrc holds (SrcEnd - SrcFirst) bytes, pDst receives TargetBytes().
    void Convert(const BYTE* pSrc, BYTE* pDst);

    // Bytes of the remembered ranges.
    ULONGLONG SourceBytes() const;
    ULONGLONG TargetBytes() const;

    BOOL IsNeeded() const { return m_bNeed; }
    int Lead() const { return m_nLead; }
    int Taps() const { return m_nTaps; }

private:
    // Target frames converted in one go: their floats stay in the cache.
    static constexpr LONGLONG kBlockFrames = 4096;

    struct ConvBlock {
        LONGLONG nFirstDst, nEndDst;  // target frames [first, end)
        LONGLONG nFirstSrc, nEndSrc;  // the source frames they need
    };
    // Frames of floats, the first being frame nFirst, nStep frames apart.
    struct ConvView {
        const float* p;
        LONGLONG nFirst;
        LONGLONG nStep;
        LONGLONG nCount;
    };

    void ConvertBlock(const BYTE* pSrc, const ConvBlock& blk, int nWork, BYTE* pDst);
    ConvView FilterDown(const ConvBlock& blk, int nWork);
    // The target frames from nFirstFrame on, from the view's frames; may
    // point into the view itself.
    const float* Resample(const ConvView& view, LONGLONG nFirstFrame, LONGLONG nCount, int nWork);
    // At least nValues floats of buf, which only ever grows.
    static float* Scratch(std::vector<float>& buf, LONGLONG nValues);

    WAVEFORMATEX m_src{};
    WAVEFORMATEX m_dst{};
    BOOL m_bNeed = FALSE;
    BOOL m_bDown = FALSE;
    BOOL m_bUp = FALSE;
    BOOL m_bFracDown = FALSE;
    BOOL m_bInterpUp = FALSE;
    int m_nTaps = 0;
    const float* m_pCoefs = nullptr;
    int m_nLead = 0;
    int m_nHalfTapsUp = 0;

    LONGLONG m_nFirstDst = 0;  // target frames [first, end)
    LONGLONG m_nEndDst = 0;
    LONGLONG m_nFirstSrc = 0;  // source frames [first, end)
    LONGLONG m_nEndSrc = 0;

    // Scratch kept between calls so that a long conversion does not fault
    // fresh pages in for every piece.
    std::vector<float> m_in;        // source frames as floats
    std::vector<float> m_filtered;  // low-passed source frames (down)
    std::vector<float> m_resampled; // target frames, widened when up
    std::vector<float> m_out;       // low-passed target frames (up)
    CConvPhases m_phases;           // where target frames fall, per period
};
