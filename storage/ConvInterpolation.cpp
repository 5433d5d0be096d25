/*
 * Resamples frames of float working channels from source rate a to target rate b. ConvInterpolate
 * picks the path: a paired loop when a linear target of one or two channels is exactly twice the
 * source rate, otherwise Dispatch. Dispatch turns the first target frame into a position inside
 * the view and passes it to FromTable when CConvPhases::Set built a table, or to Stepwise when the
 * period was above 4096. The phases must be Set for the rates before any call. The table only
 * replaces per-frame division, so both kernels reach the same source frame and remainder for each
 * target frame.
 */
#include "storage/ConvInterpolation.h"

#include <numeric>

#include "storage/VectorKernel.h"

namespace {

// A table longer than this costs more to build than stepping saves.
constexpr LONGLONG kMaxPeriod = 4096;

// Rounds toward minus infinity where / truncates, so the callers' remainders lie in [0, b) for b >
// 0: FloorDiv(-3, 2) first gives -1, the remainder -1 is nonzero and the signs differ, so the
// result is -2.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b) {
    LONGLONG q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The target value at fraction x between y0[ch] and its neighbours, w
// working channels apart.
template <bool CUBIC>
inline float Between(const float* y0, LONGLONG ch, LONGLONG w, float x) {
    // Cubic through the frame before, this one and the two after, so the view needs one neighbour
    // below and two above; at x = 0 the expression reduces to 6 * yc / 6, that is yc.
    if (CUBIC) {
        const float ym1 = y0[ch - w];
        const float yc = y0[ch];
        const float y1 = y0[ch + w];
        const float y2 = y0[ch + 2 * w];
        return (1.0f / 6.0f) *
               ((x * (3.0f * y1 * (1.0f + x) - ym1 * (1.0f - x)) + 3.0f * yc * (1.0f + x) * (1.0f - x)) * (2.0f - x) -
                x * (1.0f + x) * y2 * (1.0f - x));
    }
    // Linear: with y0 = 0, y1 = 4 and x = 0.25 the result is 1.
    return y0[ch + w] * x + y0[ch] * (1.0f - x);
}

// Frame by frame: the source frame below advances by a / b with a carry.
template <int WORK, bool CUBIC>
VX_VECTOR_KERNEL void Stepwise(const float* pView, LONGLONG nIdx, LONGLONG nRem, LONGLONG a, LONGLONG b,
                               LONGLONG nCount, int nWork, float* pOut) {
    // A WORK of 0 selects the width given at run time.
    const LONGLONG w = WORK > 0 ? WORK : nWork;
    const LONGLONG nQuot = a / b;
    const LONGLONG nRemStep = a % b;
    const float fB = static_cast<float>(b);
    for (LONGLONG k = 0; k < nCount; ++k) {
        const float* y0 = pView + nIdx * w;
        float* pDst = pOut + k * w;
        // A zero remainder lands exactly on a source frame, which is copied rather than
        // interpolated.
        if (nRem == 0) {
            for (LONGLONG ch = 0; ch < w; ++ch) pDst[ch] = y0[ch];
        } else {
            const float x = static_cast<float>(nRem) / fB;
            for (LONGLONG ch = 0; ch < w; ++ch) pDst[ch] = Between<CUBIC>(y0, ch, w, x);
        }
        // nRem stays in [0, b) when it starts there, so one carry per frame suffices: with a =
        // 44100, b = 48000 and nRem = 0, frame 0 is copied, then nRem = 44100, then 88200 wraps to
        // 40200 and nIdx moves up one.
        nIdx += nQuot;
        nRem += nRemStep;
        if (nRem >= b) {
            nRem -= b;
            ++nIdx;
        }
    }
}

// From the table of one period: no division and no carry per frame.
template <int WORK, bool CUBIC>
VX_VECTOR_KERNEL void FromTable(const CConvPhases& phases, const float* pView, LONGLONG nBase, LONGLONG j,
                                LONGLONG nCount, int nWork, float* pOut) {
    const LONGLONG w = WORK > 0 ? WORK : nWork;
    const LONGLONG* pBelow = phases.m_nBelow.data();
    const LONGLONG* pRem = phases.m_nRem.data();
    const float* pX = phases.m_x.data();
    const LONGLONG nPeriod = phases.m_nPeriod;
    const LONGLONG nAdvance = phases.m_nAdvance;
    for (LONGLONG k = 0; k < nCount; ++k) {
        // The source frame is the period's base plus phase j's offset; nBase is already relative
        // to the view.
        const float* y0 = pView + (nBase + pBelow[j]) * w;
        float* pDst = pOut + k * w;
        if (pRem[j] == 0) {
            for (LONGLONG ch = 0; ch < w; ++ch) pDst[ch] = y0[ch];
        } else {
            const float x = pX[j];
            for (LONGLONG ch = 0; ch < w; ++ch) pDst[ch] = Between<CUBIC>(y0, ch, w, x);
        }
        // After P target frames the source base moves on by A: for 44100 to 48000 the gcd is 300,
        // so P = 160 and A = 147.
        if (++j == nPeriod) {
            j = 0;
            nBase += nAdvance;
        }
    }
}

// Twice the rate: a copy of every source frame, then the point halfway
// to the next one (x = a / b = 0.5). Vectorizes.
template <int WORK>
VX_VECTOR_KERNEL void Twice(const float* __restrict pView, LONGLONG nPairs, float x, float* __restrict pOut) {
    // Pair p: target frame 2p lies on source frame p and target frame 2p + 1 lies between p and p
    // + 1, so nPairs pairs read nPairs + 1 source frames.
    for (LONGLONG p = 0; p < nPairs; ++p) {
        const float* y0 = pView + p * WORK;
        float* pDst = pOut + 2 * p * WORK;
        for (int ch = 0; ch < WORK; ++ch) {
            pDst[ch] = y0[ch];
            pDst[WORK + ch] = y0[WORK + ch] * x + y0[ch] * (1.0f - x);
        }
    }
}

template <bool CUBIC>
void Dispatch(const CConvPhases& phases, const float* pView, LONGLONG nViewFirst, LONGLONG nFirstFrame,
              LONGLONG nCount, int nWork, float* pOut) {
    if (phases.HasTable()) {
        // j is nFirstFrame mod P, kept non-negative by FloorDiv; with P = 160, A = 147 and
        // nFirstFrame = 330, the quotient is 2, j = 10 and nBase = 294 - nViewFirst.
        const LONGLONG j = nFirstFrame - FloorDiv(nFirstFrame, phases.m_nPeriod) * phases.m_nPeriod;
        const LONGLONG nBase = FloorDiv(nFirstFrame, phases.m_nPeriod) * phases.m_nAdvance - nViewFirst;
        if (nWork == 1) return FromTable<1, CUBIC>(phases, pView, nBase, j, nCount, nWork, pOut);
        if (nWork == 2) return FromTable<2, CUBIC>(phases, pView, nBase, j, nCount, nWork, pOut);
        return FromTable<0, CUBIC>(phases, pView, nBase, j, nCount, nWork, pOut);
    }
    const LONGLONG a = phases.SourceRate();
    const LONGLONG b = phases.TargetRate();
    // Target frame h lies h * a / b source frames in: h = 3, a = 44100 and b = 48000 give v =
    // 132300, source frame 2 and remainder 36300.
    const LONGLONG v = nFirstFrame * a;
    const LONGLONG w = FloorDiv(v, b);
    const LONGLONG nIdx = w - nViewFirst;
    const LONGLONG nRem = v - w * b;
    if (nWork == 1) return Stepwise<1, CUBIC>(pView, nIdx, nRem, a, b, nCount, nWork, pOut);
    if (nWork == 2) return Stepwise<2, CUBIC>(pView, nIdx, nRem, a, b, nCount, nWork, pOut);
    return Stepwise<0, CUBIC>(pView, nIdx, nRem, a, b, nCount, nWork, pOut);
}

}  // namespace

void CConvPhases::Set(DWORD a, DWORD b) {
    // Unchanged rates keep the existing table, so repeated calls do no work.
    if (a == m_a && b == m_b) return;
    m_a = a;
    m_b = b;
    m_nBelow.clear();
    m_nRem.clear();
    m_x.clear();
    const LONGLONG g = std::gcd(static_cast<LONGLONG>(a), static_cast<LONGLONG>(b));
    // The gcd is 0 only when both rates are 0; the period then stays 0 and no table is built, the
    // same outcome as a period above kMaxPeriod.
    m_nPeriod = g > 0 ? b / g : 0;
    m_nAdvance = g > 0 ? a / g : 0;
    if (m_nPeriod <= 0 || m_nPeriod > kMaxPeriod) return;
    const float fB = static_cast<float>(b);
    for (LONGLONG j = 0; j < m_nPeriod; ++j) {
        // One entry per phase: a = 1, b = 2 give P = 2, A = 1 and phases (0, 0, 0) and (0, 1,
        // 0.5), the case ConvInterpolate sends through Twice.
        const LONGLONG v = j * static_cast<LONGLONG>(a);
        const LONGLONG nBelow = v / b;
        const LONGLONG nRem = v - nBelow * b;
        m_nBelow.push_back(nBelow);
        m_nRem.push_back(nRem);
        m_x.push_back(static_cast<float>(nRem) / fB);
    }
}

void ConvInterpolate(const CConvPhases& phases, bool bCubic, const float* pView, LONGLONG nViewFirst,
                     LONGLONG nFirstFrame, LONGLONG nCount, int nWork, float* pOut) {
    if (nCount <= 0) return;
    // Twice the rate, one or two channels: in pairs from an even target
    // frame, an odd first or last frame on its own.
    const bool bTwice = !bCubic && phases.HasTable() && phases.m_nPeriod == 2 && phases.m_nAdvance == 1 &&
                        (nWork == 1 || nWork == 2);
    if (bTwice) {
        // Example: nFirstFrame = 5 and nCount = 6 send frame 5 alone, two pairs cover frames 6 to
        // 9 from source frame 3 on, and since nDone = 5, frame 10 goes alone.
        const LONGLONG nHead = nFirstFrame & 1;
        if (nHead != 0) Dispatch<false>(phases, pView, nViewFirst, nFirstFrame, 1, nWork, pOut);
        const LONGLONG nPairs = (nCount - nHead) / 2;
        // nFirstFrame + nHead is even, so halving it is exact and gives the source frame under the
        // first pair.
        const float* p = pView + ((nFirstFrame + nHead) / 2 - nViewFirst) * nWork;
        float* pDst = pOut + nHead * nWork;
        // m_x[1] is the phase of the odd target frame, 0.5 for this ratio.
        nWork == 1 ? Twice<1>(p, nPairs, phases.m_x[1], pDst) : Twice<2>(p, nPairs, phases.m_x[1], pDst);
        const LONGLONG nDone = nHead + 2 * nPairs;
        if (nDone < nCount)
            Dispatch<false>(phases, pView, nViewFirst, nFirstFrame + nDone, 1, nWork, pOut + nDone * nWork);
        return;
    }
    if (bCubic) {
        Dispatch<true>(phases, pView, nViewFirst, nFirstFrame, nCount, nWork, pOut);
    } else {
        Dispatch<false>(phases, pView, nViewFirst, nFirstFrame, nCount, nWork, pOut);
    }
}
