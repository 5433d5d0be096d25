/*
 * Converts ranges of PCM frames between rates, channel counts and 8 or 16 bits, working in floats.
 * SetFormats picks a low-pass filter by the rate ratio and derives the lead. SrcFirst and SrcEnd
 * map target bytes to source frames widened by that lead and remember both ranges. Convert then
 * walks the target range in kBlockFrames blocks; each block goes from samples to floats, through
 * FilterDown when the rate falls, then Resample, and a FIR over the widened result when it rises,
 * then back to samples. Calls go in that order: SetFormats, SrcFirst and SrcEnd, Convert.
 */
#include "storage/SampleConverter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "shell/MyException.h"
#include "storage/ConvInterpolation.h"
#include "storage/ConvKernels.h"

namespace {

// A symmetric filter from its first half.
template <std::size_t N>
constexpr std::array<float, 2 * N> Mirror(const float (&half)[N]) {
    // Half i lands at i and at its mirror 2N-1-i; for N = 5, half[0] fills taps 0 and 9, giving
    // the 10 taps the table below expects.
    std::array<float, 2 * N> taps{};
    for (std::size_t i = 0; i < N; ++i) {
        taps[i] = half[i];
        taps[2 * N - 1 - i] = half[i];
    }
    return taps;
}

constexpr float kHalf138[] = {-0.0462395288f, 0.0791306794f, -0.0638376623f, -0.05365064f, 0.572439909f};
constexpr float kHalf200[] = {0.0480727106f, -0.059906669f, -0.0888172165f, 0.147605106f, 0.449975193f};
constexpr float kHalf276[] = {0.0415347517f, 0.000365512591f, -0.0618375912f, -0.0671489611f,
                              0.0354756191f, 0.209019095f,    0.343644708f};
constexpr float kHalf400[] = {0.0289241597f, 0.0144353202f, -0.0143581098f, -0.0429040194f, -0.0520310886f,
                              -0.0270941202f, 0.0337526016f, 0.116508998f,  0.195564806f,   0.243751705f};
constexpr float kHalf552[] = {-0.0352433808f, -0.0369311608f, -0.0253092106f, 0.000498660491f, 0.0381119512f,
                              0.0821347237f,  0.125174493f,   0.159417599f,   0.178374603f};

constexpr auto kTaps138 = Mirror(kHalf138);
constexpr auto kTaps200 = Mirror(kHalf200);
constexpr auto kTaps276 = Mirror(kHalf276);
constexpr auto kTaps400 = Mirror(kHalf400);
constexpr auto kTaps552 = Mirror(kHalf552);

const ConvFilter kFilters[] = {
    {1.38, 10, kTaps138.data()},
    {2.0, 10, kTaps200.data()},
    {2.76, 14, kTaps276.data()},
    {4.0, 20, kTaps400.data()},
    {5.52, 18, kTaps552.data()},
    {std::numeric_limits<double>::infinity(), 0, nullptr},
};

// Rounds toward minus infinity, not toward zero, because the lead makes frame numbers negative:
// -7/2 gives -3 with remainder -1, the signs differ, so -4.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b) {
    LONGLONG q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// floor(u * a / b) without overflow for any 64-bit u.
LONGLONG ScaleFrames(ULONGLONG u, DWORD a, DWORD b) {
    // u times a 32-bit rate needs up to 96 bits, so the product is formed in 128 bits before
    // dividing.
    return static_cast<LONGLONG>(static_cast<unsigned __int128>(u) * a / b);
}

bool Usable(const WAVEFORMATEX& wf) {
    // The block align must be exactly channels times bytes per sample, so frame strides computed
    // from it match the samples.
    return wf.nSamplesPerSec != 0 && wf.nChannels != 0 && (wf.wBitsPerSample == 8 || wf.wBitsPerSample == 16) &&
           wf.nBlockAlign == wf.nChannels * (wf.wBitsPerSample / 8);
}

inline int RoundSample(float f) {
    // Clamping first keeps the later int conversion in range for any float, including huge
    // converted values.
    f = std::min(std::max(f, -32768.0f), 32767.0f);
    const double d = f;
    return static_cast<int>(d + std::copysign(0.49, d));
}

}  // namespace

int ConvRoundSample(float fValue) { return RoundSample(fValue); }

ULONGLONG Conv(ULONGLONG nCount, const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    // A format without a byte rate covers no time; never divide by it.
    if (a.nAvgBytesPerSec == 0) return 0;
    // Frames = nCount × target rate / source byte rate, truncated, then times the target block
    // align. For example, 176400 bytes of 44100 Hz 16-bit stereo to 22050 Hz 8-bit mono gives
    // 22050 frames, 22050 bytes.
    const unsigned __int128 nFrames = static_cast<unsigned __int128>(nCount) * b.nSamplesPerSec / a.nAvgBytesPerSec;
    return static_cast<ULONGLONG>(nFrames * b.nBlockAlign);
}

const ConvFilter& ChooseConvFilter(double dRatio) {
    for (const ConvFilter& row : kFilters) {
        // A ratio equal to a limit takes that row (>=), so exactly 2.0 gets the 10-tap row.
        if (row.dRatioLimit >= dRatio) return row;
    }
    return kFilters[std::size(kFilters) - 1];
}

void CSampleConverter::SetFormats(const WAVEFORMATEX& src, const WAVEFORMATEX& dst) {
    m_src = src;
    m_dst = dst;
    m_bNeed = !SameFormat(src, dst);
    // Every derived setting is cleared first, so a converter given new formats keeps nothing from
    // the old ones.
    m_bDown = m_bUp = m_bFracDown = m_bInterpUp = FALSE;
    m_nTaps = 0;
    m_pCoefs = nullptr;
    m_nHalfTapsUp = 0;
    m_nLead = 0;
    if (!m_bNeed) return;
    // Only validated PCM formats reach a converter; anything else would
    // divide by zero or read outside the buffers.
    if (!Usable(src) || !Usable(dst)) ThrowInternalError("CSampleConverter", "SetFormats-1");
    const DWORD a = src.nSamplesPerSec;
    const DWORD b = dst.nSamplesPerSec;
    m_bDown = b < a;
    m_bUp = a < b;
    // Only a non-integer fall such as 48000 to 44100 counts as fractional; 44100 to 22050 does
    // not.
    m_bFracDown = m_bDown && a % b != 0;
    m_bInterpUp = m_bUp;
    if (m_bDown || m_bUp) {
        const double dRatio = m_bDown ? static_cast<double>(a) / b : static_cast<double>(b) / a;
        const ConvFilter& filter = ChooseConvFilter(dRatio);
        m_nTaps = filter.nTaps;
        m_pCoefs = filter.pCoefs;
        // With no filter row the rate still changes in Resample, but unfiltered; m_bFracDown and
        // m_bInterpUp stay set.
        if (m_nTaps == 0) m_bDown = m_bUp = FALSE;
    }
    m_nHalfTapsUp = m_bUp ? m_nTaps / 2 : 0;
    // Source frames needed beyond the mapped position on each side. For 44100 to 22050 (10 taps,
    // integer): 0 + 5 + 0 + 1 = 6. For 22050 to 44100: 0 + 0 + 5·22050/44100 = 2, plus 1, so 3.
    m_nLead = (m_bFracDown ? 1 : 0) + (m_bDown ? m_nTaps / 2 : 0) +
              static_cast<int>(static_cast<ULONGLONG>(m_nHalfTapsUp) * a / b) + 1;
}

LONGLONG CSampleConverter::SrcFirst(ULONGLONG nTargetPos) {
    // Without conversion the remembered ranges are bytes, not frames; SourceBytes and TargetBytes
    // rely on this.
    if (!m_bNeed) {
        m_nFirstDst = static_cast<LONGLONG>(nTargetPos);
        m_nFirstSrc = m_nFirstDst;
        return m_nFirstDst;
    }
    const ULONGLONG u = nTargetPos / m_dst.nBlockAlign;
    m_nFirstDst = static_cast<LONGLONG>(u);
    // Target byte 4000 of 22050 Hz 16-bit mono is frame 2000; from 44100 Hz that is frame 4000,
    // minus a lead of 6 gives 3994, so 15976 bytes of 16-bit stereo.
    m_nFirstSrc = ScaleFrames(u, m_src.nSamplesPerSec, m_dst.nSamplesPerSec) - m_nLead;
    return m_nFirstSrc * m_src.nBlockAlign;
}

LONGLONG CSampleConverter::SrcEnd(ULONGLONG nTargetEnd) {
    if (!m_bNeed) {
        m_nEndDst = static_cast<LONGLONG>(nTargetEnd);
        m_nEndSrc = m_nEndDst;
        return m_nEndDst;
    }
    const ULONGLONG u = nTargetEnd / m_dst.nBlockAlign;
    m_nEndDst = static_cast<LONGLONG>(u);
    // Besides the lead, two more frames are taken past the mapped end frame.
    m_nEndSrc = ScaleFrames(u, m_src.nSamplesPerSec, m_dst.nSamplesPerSec) + m_nLead + 2;
    return m_nEndSrc * m_src.nBlockAlign;
}

ULONGLONG CSampleConverter::SourceBytes() const {
    const LONGLONG n = m_nEndSrc - m_nFirstSrc;
    // An empty or inverted range gives 0, never a wrapped huge count.
    if (n <= 0) return 0;
    return m_bNeed ? static_cast<ULONGLONG>(n) * m_src.nBlockAlign : static_cast<ULONGLONG>(n);
}

ULONGLONG CSampleConverter::TargetBytes() const {
    const LONGLONG n = m_nEndDst - m_nFirstDst;
    if (n <= 0) return 0;
    return m_bNeed ? static_cast<ULONGLONG>(n) * m_dst.nBlockAlign : static_cast<ULONGLONG>(n);
}


void CSampleConverter::Convert(const BYTE* pSrc, BYTE* pDst) {
    if (!m_bNeed) {
        const ULONGLONG n = TargetBytes();
        // memmove, so source and target may overlap.
        if (n > 0) std::memmove(pDst, pSrc, n);
        return;
    }
    if (m_nEndDst <= m_nFirstDst) return;
    // Matching channel counts are worked channel by channel; otherwise a single working channel is
    // used.
    const int nWork = m_src.nChannels == m_dst.nChannels ? m_src.nChannels : 1;
    const DWORD a = m_src.nSamplesPerSec;
    const DWORD b = m_dst.nSamplesPerSec;
    // Block by block, each with the source range that SrcFirst and SrcEnd
    // give for it: the floats of a block stay in the cache, and since every
    // target frame depends only on its own source frames, the blocks join
    // into exactly the conversion of the whole range.
    for (LONGLONG k0 = m_nFirstDst; k0 < m_nEndDst; k0 += kBlockFrames) {
        ConvBlock blk;
        blk.nFirstDst = k0;
        blk.nEndDst = std::min(k0 + kBlockFrames, m_nEndDst);
        // Each block recomputes its source range with the whole range's formula, so its start lies
        // at least as far in as m_nFirstSrc; the difference is its offset into pSrc. At 44100 to
        // 22050, block k0 = 4096 starts at source frame 8192 - 6 = 8186.
        blk.nFirstSrc = ScaleFrames(static_cast<ULONGLONG>(blk.nFirstDst), a, b) - m_nLead;
        blk.nEndSrc = ScaleFrames(static_cast<ULONGLONG>(blk.nEndDst), a, b) + m_nLead + 2;
        ConvertBlock(pSrc + (blk.nFirstSrc - m_nFirstSrc) * m_src.nBlockAlign, blk, nWork,
                     pDst + (blk.nFirstDst - m_nFirstDst) * m_dst.nBlockAlign);
    }
}

void CSampleConverter::ConvertBlock(const BYTE* pSrc, const ConvBlock& blk, int nWork, BYTE* pDst) {
    const LONGLONG nSrcFrames = blk.nEndSrc - blk.nFirstSrc;
    const LONGLONG nDst = blk.nEndDst - blk.nFirstDst;
    float* pIn = Scratch(m_in, nSrcFrames * nWork);
    ConvSamplesToFloats(pSrc, nSrcFrames, m_src.nChannels, m_src.wBitsPerSample, nWork, pIn);
    ConvView view{pIn, blk.nFirstSrc, 1, nSrcFrames};
    if (m_bDown) view = FilterDown(blk, nWork);
    const int nHalf = m_bUp ? m_nTaps / 2 : 0;
    // Raising the rate, nTaps extra target values, starting nHalf early, let the FIR give nDst
    // outputs centred on their frames.
    const LONGLONG nWidened = m_bUp ? nDst + m_nTaps : nDst;
    const float* pValues = Resample(view, blk.nFirstDst - nHalf, nWidened, nWork);
    if (m_bUp) {
        float* pOut = Scratch(m_out, nDst * nWork);
        ConvFir(pValues, pOut, nDst, nWork, 1, m_pCoefs, m_nTaps);
        pValues = pOut;
    }
    ConvFloatsToSamples(pValues, nDst, nWork, m_dst.nChannels, m_dst.wBitsPerSample, pDst);
}

float* CSampleConverter::Scratch(std::vector<float>& buf, LONGLONG nValues) {
    const auto n = static_cast<std::size_t>(std::max<LONGLONG>(nValues, 0));
    if (buf.size() < n) buf.resize(n);
    return buf.data();
}

CSampleConverter::ConvView CSampleConverter::FilterDown(const ConvBlock& blk, int nWork) {
    const DWORD a = m_src.nSamplesPerSec;
    const DWORD b = m_dst.nSamplesPerSec;
    // Exact 2:1 and 4:1 only ever take the frames on multiples of 2 or 4.
    const LONGLONG nStep = (a == 2 * b) ? 2 : (a == 4 * b) ? 4 : 1;
    const int nHalf = m_nTaps / 2;
    const LONGLONG nFirstValid = blk.nFirstSrc + nHalf;
    const LONGLONG nLastValid = blk.nEndSrc - m_nTaps + nHalf;
    // A frame is valid when the taps around it stay inside the block; the first one is rounded up
    // to a multiple of nStep. With nFirstSrc -6, nHalf 5 and step 2: nFirstValid -1, so nFirst 0.
    const LONGLONG nFirst = FloorDiv(nFirstValid + nStep - 1, nStep) * nStep;
    const LONGLONG nCount = nLastValid >= nFirst ? (nLastValid - nFirst) / nStep + 1 : 0;
    float* pFiltered = Scratch(m_filtered, nCount * nWork);
    // The FIR input starts nHalf frames before the first output frame, within m_in, which
    // ConvertBlock just filled.
    const float* pIn = m_in.data() + (nFirst - nHalf - blk.nFirstSrc) * nWork;
    ConvFir(pIn, pFiltered, nCount, nWork, static_cast<int>(nStep), m_pCoefs, m_nTaps);
    return ConvView{pFiltered, nFirst, nStep, nCount};
}

const float* CSampleConverter::Resample(const ConvView& view, LONGLONG nFirstFrame, LONGLONG nCount, int nWork) {
    const LONGLONG a = m_src.nSamplesPerSec;
    const LONGLONG b = m_dst.nSamplesPerSec;
    const LONGLONG v = nFirstFrame * a;
    // w is the source frame under the first target frame, floor(nFirstFrame·a/b).
    const LONGLONG w = FloorDiv(v, b);
    const LONGLONG nQuot = a / b;
    const LONGLONG nRemStep = a % b;
    // The lead of SrcFirst and SrcEnd keeps every neighbour inside the
    // supplied frames; a caller that supplied fewer gets an error, not a
    // read outside the buffer.
    {
        const LONGLONG vLast = (nFirstFrame + nCount - 1) * a;
        const LONGLONG wLast = FloorDiv(vLast, b);
        const LONGLONG nLo = (w - (m_bFracDown ? 1 : 0) - view.nFirst);
        const LONGLONG nHi = (wLast + (m_bFracDown ? 2 : m_bInterpUp ? 1 : 0) - view.nFirst);
        if (nCount > 0 && (nLo < 0 || nHi >= view.nCount * view.nStep || (view.nStep > 1 && nRemStep != 0)))
            ThrowInternalError("CSampleConverter", "Convert-1");
    }
    const LONGLONG nIdx = (w - view.nFirst) / view.nStep;
    if (nRemStep == 0) {
        // Every target frame falls on a source (or filtered) frame.
        const LONGLONG nIdxStep = nQuot / view.nStep;
        // Filtered 2:1 has nQuot 2 over view step 2, so the view already holds the target frames
        // and is returned without copying.
        if (nIdxStep == 1) return view.p + nIdx * nWork;
        float* pOut = Scratch(m_resampled, nCount * nWork);
        for (LONGLONG k = 0; k < nCount; ++k) {
            const float* y0 = view.p + (nIdx + k * nIdxStep) * nWork;
            for (int ch = 0; ch < nWork; ++ch) pOut[k * nWork + ch] = y0[ch];
        }
        return pOut;
    }
    float* pOut = Scratch(m_resampled, nCount * nWork);
    // Only a non-integer ratio reaches here; the phases follow from the two rates.
    m_phases.Set(m_src.nSamplesPerSec, m_dst.nSamplesPerSec);
    ConvInterpolate(m_phases, m_bFracDown != FALSE, view.p, view.nFirst, nFirstFrame, nCount, nWork, pOut);
    return pOut;
}
