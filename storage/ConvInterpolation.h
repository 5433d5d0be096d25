// The resampling step of the converter: target frames that fall between
// source frames are interpolated (cubic going down by a fractional ratio,
// else linear), frames that fall on one are copied. The position of target
// frame h among the source frames repeats with a period of P = b / gcd(a, b)
// target frames, so it is taken from a table of one period instead of being
// stepped and divided for every frame; the values are the same.
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"

// One period of a rate ratio: target frame h = q * P + j lies x[j] of the
// way from source frame q * A + nBelow[j] to the next. Kept by the converter
// between calls; rebuilt only when the rates change.
class CConvPhases {
public:
    // a: source rate, b: target rate. Ratios with a long period keep no
    // table and are stepped frame by frame.
    void Set(DWORD a, DWORD b);
    DWORD SourceRate() const { return m_a; }
    DWORD TargetRate() const { return m_b; }
    bool HasTable() const { return !m_nBelow.empty(); }

    LONGLONG m_nPeriod = 0;   // P
    LONGLONG m_nAdvance = 0;  // A: source frames per period
    std::vector<LONGLONG> m_nBelow;
    std::vector<LONGLONG> m_nRem;  // (j * a) mod b: 0 on a source frame
    std::vector<float> m_x;

private:
    DWORD m_a = 0;
    DWORD m_b = 0;
};

// nCount target frames from target frame nFirstFrame on, of nWork working
// channels, from pView, whose first frame is source frame nViewFirst (every
// frame, one after the other). The caller has checked that every neighbour
// lies inside the view.
void ConvInterpolate(const CConvPhases& phases, bool bCubic, const float* pView, LONGLONG nViewFirst,
                     LONGLONG nFirstFrame, LONGLONG nCount, int nWork, float* pOut);
