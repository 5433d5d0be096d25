#include "storage/SampleConverter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "shell/MyException.h"

namespace {

// A symmetric filter from its first half.
template <std::size_t N>
constexpr std::array<float, 2 * N> Mirror(const float (&half)[N]) {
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

LONGLONG FloorDiv(LONGLONG a, LONGLONG b) {
    LONGLONG q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// floor(u * a / b) without overflow for any 64-bit u.
LONGLONG ScaleFrames(ULONGLONG u, DWORD a, DWORD b) {
    return static_cast<LONGLONG>(static_cast<unsigned __int128>(u) * a / b);
}

bool Usable(const WAVEFORMATEX& wf) {
    return wf.nSamplesPerSec != 0 && wf.nChannels != 0 && (wf.wBitsPerSample == 8 || wf.wBitsPerSample == 16) &&
           wf.nBlockAlign == wf.nChannels * (wf.wBitsPerSample / 8);
}

inline int RoundSample(float f) {
    f = std::min(std::max(f, -32768.0f), 32767.0f);
    const double d = f;
    return static_cast<int>(d + std::copysign(0.49, d));
}

// out[k*o + ch] = sum over t of c[t] * in[(k*step + t)*o + ch], the sum taken
// in tap order. Worked in blocks that stay in the first-level cache.
void Fir(const float* pIn, float* pOut, LONGLONG nOut, int nWork, int nStep, const float* pCoefs, int nTaps) {
    constexpr LONGLONG kBlock = 512;
    float acc[kBlock];
    if (nStep == 1) {
        const LONGLONG nValues = nOut * nWork;
        for (LONGLONG i0 = 0; i0 < nValues; i0 += kBlock) {
            const LONGLONG nLen = std::min(kBlock, nValues - i0);
            const float* pBase = pIn + i0;
            for (LONGLONG i = 0; i < nLen; ++i) acc[i] = pCoefs[0] * pBase[i];
            for (int t = 1; t < nTaps; ++t) {
                const float c = pCoefs[t];
                const float* p = pBase + static_cast<LONGLONG>(t) * nWork;
                for (LONGLONG i = 0; i < nLen; ++i) acc[i] += c * p[i];
            }
            std::memcpy(pOut + i0, acc, static_cast<std::size_t>(nLen) * sizeof(float));
        }
        return;
    }
    if (nWork == 1) {
        for (LONGLONG k0 = 0; k0 < nOut; k0 += kBlock) {
            const LONGLONG nLen = std::min(kBlock, nOut - k0);
            const float* pBase = pIn + k0 * nStep;
            for (LONGLONG k = 0; k < nLen; ++k) acc[k] = pCoefs[0] * pBase[k * nStep];
            for (int t = 1; t < nTaps; ++t) {
                const float c = pCoefs[t];
                const float* p = pBase + t;
                for (LONGLONG k = 0; k < nLen; ++k) acc[k] += c * p[k * nStep];
            }
            std::memcpy(pOut + k0, acc, static_cast<std::size_t>(nLen) * sizeof(float));
        }
        return;
    }
    for (LONGLONG k = 0; k < nOut; ++k) {
        for (int ch = 0; ch < nWork; ++ch) {
            const float* p = pIn + k * nStep * nWork + ch;
            float sum = pCoefs[0] * p[0];
            for (int t = 1; t < nTaps; ++t) sum += pCoefs[t] * p[static_cast<LONGLONG>(t) * nWork];
            pOut[k * nWork + ch] = sum;
        }
    }
}

}  // namespace

int ConvRoundSample(float fValue) { return RoundSample(fValue); }

ULONGLONG Conv(ULONGLONG nCount, const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    // A format without a byte rate covers no time; never divide by it.
    if (a.nAvgBytesPerSec == 0) return 0;
    const unsigned __int128 nFrames = static_cast<unsigned __int128>(nCount) * b.nSamplesPerSec / a.nAvgBytesPerSec;
    return static_cast<ULONGLONG>(nFrames * b.nBlockAlign);
}

const ConvFilter& ChooseConvFilter(double dRatio) {
    for (const ConvFilter& row : kFilters) {
        if (row.dRatioLimit >= dRatio) return row;
    }
    return kFilters[std::size(kFilters) - 1];
}

void CSampleConverter::SetFormats(const WAVEFORMATEX& src, const WAVEFORMATEX& dst) {
    m_src = src;
    m_dst = dst;
    m_bNeed = !SameFormat(src, dst);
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
    m_bFracDown = m_bDown && a % b != 0;
    m_bInterpUp = m_bUp;
    if (m_bDown || m_bUp) {
        const double dRatio = m_bDown ? static_cast<double>(a) / b : static_cast<double>(b) / a;
        const ConvFilter& filter = ChooseConvFilter(dRatio);
        m_nTaps = filter.nTaps;
        m_pCoefs = filter.pCoefs;
        if (m_nTaps == 0) m_bDown = m_bUp = FALSE;
    }
    m_nHalfTapsUp = m_bUp ? m_nTaps / 2 : 0;
    m_nLead = (m_bFracDown ? 1 : 0) + (m_bDown ? m_nTaps / 2 : 0) +
              static_cast<int>(static_cast<ULONGLONG>(m_nHalfTapsUp) * a / b) + 1;
}

LONGLONG CSampleConverter::SrcFirst(ULONGLONG nTargetPos) {
    if (!m_bNeed) {
        m_nFirstDst = static_cast<LONGLONG>(nTargetPos);
        m_nFirstSrc = m_nFirstDst;
        return m_nFirstDst;
    }
    const ULONGLONG u = nTargetPos / m_dst.nBlockAlign;
    m_nFirstDst = static_cast<LONGLONG>(u);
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
    m_nEndSrc = ScaleFrames(u, m_src.nSamplesPerSec, m_dst.nSamplesPerSec) + m_nLead + 2;
    return m_nEndSrc * m_src.nBlockAlign;
}

ULONGLONG CSampleConverter::SourceBytes() const {
    const LONGLONG n = m_nEndSrc - m_nFirstSrc;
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
        if (n > 0) std::memmove(pDst, pSrc, n);
        return;
    }
    const LONGLONG nDst = m_nEndDst - m_nFirstDst;
    if (nDst <= 0) return;
    const int nWork = m_src.nChannels == m_dst.nChannels ? m_src.nChannels : 1;
    ReadFrames(pSrc, m_nEndSrc - m_nFirstSrc, nWork);
    if (m_bDown) FilterDown(nWork);
    const int nHalf = m_bUp ? m_nTaps / 2 : 0;
    const LONGLONG nWidened = m_bUp ? nDst + m_nTaps : nDst;
    Resample(m_nFirstDst - nHalf, nWidened, nWork);
    if (m_bUp) {
        FilterUp(nDst, nWork);
        WriteFrames(m_out.data(), nDst, nWork, pDst);
    } else {
        WriteFrames(m_resampled.data(), nDst, nWork, pDst);
    }
}

void CSampleConverter::ReadFrames(const BYTE* pSrc, LONGLONG nFrames, int nWork) {
    const int nChannels = m_src.nChannels;
    m_in.resize(static_cast<std::size_t>(std::max<LONGLONG>(nFrames, 0) * nWork));
    float* pIn = m_in.data();
    const bool b16 = m_src.wBitsPerSample == 16;
    if (nWork == nChannels) {
        const LONGLONG nValues = nFrames * nChannels;
        if (b16) {
            for (LONGLONG i = 0; i < nValues; ++i) {
                std::int16_t s;
                std::memcpy(&s, pSrc + 2 * i, 2);
                pIn[i] = static_cast<float>(s);
            }
        } else {
            for (LONGLONG i = 0; i < nValues; ++i) pIn[i] = static_cast<float>((static_cast<int>(pSrc[i]) - 128) * 256);
        }
        return;
    }
    // Down to one working channel: the average of the frame's channels.
    const float fScale = 1.0f / static_cast<float>(nChannels);
    if (b16 && nChannels == 2) {
        for (LONGLONG i = 0; i < nFrames; ++i) {
            std::int16_t s[2];
            std::memcpy(s, pSrc + 4 * i, 4);
            pIn[i] = (static_cast<float>(s[0]) + static_cast<float>(s[1])) * fScale;
        }
        return;
    }
    for (LONGLONG i = 0; i < nFrames; ++i) {
        float fSum = 0.0f;
        for (int ch = 0; ch < nChannels; ++ch) {
            const LONGLONG n = i * nChannels + ch;
            if (b16) {
                std::int16_t s;
                std::memcpy(&s, pSrc + 2 * n, 2);
                fSum += static_cast<float>(s);
            } else {
                fSum += static_cast<float>((static_cast<int>(pSrc[n]) - 128) * 256);
            }
        }
        pIn[i] = fSum * fScale;
    }
}

void CSampleConverter::FilterDown(int nWork) {
    const DWORD a = m_src.nSamplesPerSec;
    const DWORD b = m_dst.nSamplesPerSec;
    // Exact 2:1 and 4:1 only ever take the frames on multiples of 2 or 4.
    m_nFilteredStep = (a == 2 * b) ? 2 : (a == 4 * b) ? 4 : 1;
    const int nHalf = m_nTaps / 2;
    const LONGLONG nFirstValid = m_nFirstSrc + nHalf;
    const LONGLONG nLastValid = m_nEndSrc - m_nTaps + nHalf;
    const LONGLONG nStep = m_nFilteredStep;
    m_nFilteredFirst = FloorDiv(nFirstValid + nStep - 1, nStep) * nStep;
    const LONGLONG nCount = nLastValid >= m_nFilteredFirst ? (nLastValid - m_nFilteredFirst) / nStep + 1 : 0;
    m_filtered.resize(static_cast<std::size_t>(nCount * nWork));
    if (nCount == 0) return;
    const float* pIn = m_in.data() + (m_nFilteredFirst - nHalf - m_nFirstSrc) * nWork;
    Fir(pIn, m_filtered.data(), nCount, nWork, m_nFilteredStep, m_pCoefs, m_nTaps);
}

void CSampleConverter::Resample(LONGLONG nFirstFrame, LONGLONG nCount, int nWork) {
    const LONGLONG a = m_src.nSamplesPerSec;
    const LONGLONG b = m_dst.nSamplesPerSec;
    const float* pView = m_bDown ? m_filtered.data() : m_in.data();
    const LONGLONG nViewFirst = m_bDown ? m_nFilteredFirst : m_nFirstSrc;
    const LONGLONG nViewStep = m_bDown ? m_nFilteredStep : 1;
    const LONGLONG nViewCount =
        static_cast<LONGLONG>((m_bDown ? m_filtered.size() : m_in.size()) / static_cast<std::size_t>(nWork));
    m_resampled.resize(static_cast<std::size_t>(nCount * nWork));
    float* pOut = m_resampled.data();

    LONGLONG v = nFirstFrame * a;
    LONGLONG w = FloorDiv(v, b);
    LONGLONG nRem = v - w * b;
    const LONGLONG nQuot = a / b;
    const LONGLONG nRemStep = a % b;
    // The lead of SrcFirst and SrcEnd keeps every neighbour inside the
    // supplied frames; a caller that supplied fewer gets an error, not a
    // read outside the buffer.
    {
        const LONGLONG vLast = (nFirstFrame + nCount - 1) * a;
        const LONGLONG wLast = FloorDiv(vLast, b);
        const LONGLONG nLo = (w - (m_bFracDown ? 1 : 0) - nViewFirst);
        const LONGLONG nHi = (wLast + (m_bFracDown ? 2 : m_bInterpUp ? 1 : 0) - nViewFirst);
        if (nCount > 0 && (nLo < 0 || nHi >= nViewCount * nViewStep || (nViewStep > 1 && nRemStep != 0)))
            ThrowInternalError("CSampleConverter", "Convert-1");
    }
    const float fB = static_cast<float>(b);
    for (LONGLONG k = 0; k < nCount; ++k) {
        const LONGLONG nIdx = (w - nViewFirst) / nViewStep;
        const float* y0 = pView + nIdx * nWork;
        float* pDst = pOut + k * nWork;
        if (nRem != 0 && m_bFracDown) {
            const float x = static_cast<float>(nRem) / fB;
            for (int ch = 0; ch < nWork; ++ch) {
                const float ym1 = y0[ch - nWork];
                const float yc = y0[ch];
                const float y1 = y0[ch + nWork];
                const float y2 = y0[ch + 2 * nWork];
                pDst[ch] = (1.0f / 6.0f) *
                           ((x * (3.0f * y1 * (1.0f + x) - ym1 * (1.0f - x)) + 3.0f * yc * (1.0f + x) * (1.0f - x)) *
                                (2.0f - x) -
                            x * (1.0f + x) * y2 * (1.0f - x));
            }
        } else if (nRem != 0 && m_bInterpUp) {
            const float x = static_cast<float>(nRem) / fB;
            for (int ch = 0; ch < nWork; ++ch) pDst[ch] = y0[ch + nWork] * x + y0[ch] * (1.0f - x);
        } else {
            for (int ch = 0; ch < nWork; ++ch) pDst[ch] = y0[ch];
        }
        w += nQuot;
        nRem += nRemStep;
        if (nRem >= b) {
            nRem -= b;
            ++w;
        }
    }
}

void CSampleConverter::FilterUp(LONGLONG nCount, int nWork) {
    m_out.resize(static_cast<std::size_t>(nCount * nWork));
    Fir(m_resampled.data(), m_out.data(), nCount, nWork, 1, m_pCoefs, m_nTaps);
}

void CSampleConverter::WriteFrames(const float* pValues, LONGLONG nFrames, int nWork, BYTE* pDst) const {
    const int nChannels = m_dst.nChannels;
    const bool b16 = m_dst.wBitsPerSample == 16;
    if (nWork == nChannels) {
        const LONGLONG nValues = nFrames * nChannels;
        if (b16) {
            for (LONGLONG i = 0; i < nValues; ++i) {
                const auto s = static_cast<std::int16_t>(RoundSample(pValues[i]));
                std::memcpy(pDst + 2 * i, &s, 2);
            }
        } else {
            for (LONGLONG i = 0; i < nValues; ++i) pDst[i] = static_cast<BYTE>((RoundSample(pValues[i]) >> 8) + 128);
        }
        return;
    }
    // One working channel written to every target channel.
    for (LONGLONG i = 0; i < nFrames; ++i) {
        const int nValue = RoundSample(pValues[i]);
        if (b16) {
            const auto s = static_cast<std::int16_t>(nValue);
            for (int ch = 0; ch < nChannels; ++ch) std::memcpy(pDst + 2 * (i * nChannels + ch), &s, 2);
        } else {
            const auto byte = static_cast<BYTE>((nValue >> 8) + 128);
            for (int ch = 0; ch < nChannels; ++ch) pDst[i * nChannels + ch] = byte;
        }
    }
}
