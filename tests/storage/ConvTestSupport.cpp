/*
 * Builds test sound and a slow reference conversion to compare with CSampleConverter. MakeSignal
 * makes a repeatable tone with noise for each channel. ReferenceConvert computes each target frame
 * straight from the source, using the same ChooseConvFilter coefficients and ConvRoundSample
 * rounding, so streamed or piecewise conversion can be checked against it. ConvertRange runs the
 * real converter once over a target range, padding with silence the source bytes that fall outside
 * the sound.
 */
#include "tests/storage/ConvTestSupport.h"

#include <cmath>
#include <cstring>
#include <random>

#include "storage/SampleConverter.h"

namespace vxtest {
namespace {

// Returns one source sample as a float in 16-bit units. Frames outside the sound read as 0, and
// when the working channel count differs from the source's, all channels are averaged into one.
float SourceSample(const std::vector<BYTE>& sound, const WAVEFORMATEX& src, LONGLONG nFrame, int nWork, int ch) {
    const LONGLONG nFrames = static_cast<LONGLONG>(sound.size() / src.nBlockAlign);
    if (nFrame < 0 || nFrame >= nFrames) return 0.0f;
    auto sample = [&](int c) {
        const std::size_t n = static_cast<std::size_t>(nFrame) * src.nChannels + c;
        // 8-bit samples are centred and scaled by 256, so 0x90 gives 4096.
        if (src.wBitsPerSample == 8) return static_cast<float>((sound[n] - 128) * 256);
        std::int16_t s;
        std::memcpy(&s, &sound[2 * n], 2);
        return static_cast<float>(s);
    };
    if (nWork == src.nChannels) return sample(ch);
    float fSum = 0.0f;
    for (int c = 0; c < src.nChannels; ++c) fSum += sample(c);
    return fSum * (1.0f / static_cast<float>(src.nChannels));
}

// Rounds toward minus infinity: FloorDiv(-7, 2) is -4, where / gives -3. Source positions can be
// negative near the start.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b) {
    LONGLONG q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::vector<BYTE> MakeSignal(const WAVEFORMATEX& wf, std::size_t nFrames, unsigned nSeed) {
    std::mt19937 rng(nSeed);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    std::vector<BYTE> out(nFrames * wf.nBlockAlign);
    for (std::size_t i = 0; i < nFrames; ++i) {
        for (int ch = 0; ch < wf.nChannels; ++ch) {
            // Each channel's tone moves (ch+1) × 0.031 radians per frame. Noise of up to ±3000 is
            // added and the sum is clamped to the 16-bit range.
            const double dTone = 26000.0 * std::sin(0.031 * static_cast<double>(i) * (ch + 1));
            int v = static_cast<int>(dTone) + noise(rng);
            v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            const std::size_t n = i * wf.nChannels + ch;
            if (wf.wBitsPerSample == 8) {
                // 8-bit output keeps the high byte and adds 128, so -32768 gives 0 and 32767 gives
                // 255.
                out[n] = static_cast<BYTE>((v >> 8) + 128);
            } else {
                const auto s = static_cast<std::int16_t>(v);
                std::memcpy(&out[2 * n], &s, 2);
            }
        }
    }
    return out;
}

std::vector<BYTE> ReferenceConvert(const std::vector<BYTE>& sound, const WAVEFORMATEX& src,
                                   const WAVEFORMATEX& dst, LONGLONG nFirst, LONGLONG nEnd) {
    const LONGLONG a = src.nSamplesPerSec;
    const LONGLONG b = dst.nSamplesPerSec;
    // Channels are worked on separately only when the counts match; otherwise everything is mixed
    // into one working channel.
    const int nWork = src.nChannels == dst.nChannels ? src.nChannels : 1;
    bool bDown = b < a;
    bool bUp = a < b;
    // Cubic interpolation is used only for non-integer down-sampling. With an integer ratio every
    // target frame lands exactly on a source frame.
    const bool bFracDown = bDown && a % b != 0;
    const bool bInterpUp = bUp;
    int nTaps = 0;
    const float* pC = nullptr;
    if (bDown || bUp) {
        const ConvFilter& f = ChooseConvFilter(bDown ? static_cast<double>(a) / b : static_cast<double>(b) / a);
        nTaps = f.nTaps;
        pC = f.pCoefs;
        // A filter with zero taps switches the low-pass stage off. The interpolation flags set
        // above stay as they are.
        if (nTaps == 0) bDown = bUp = false;
    }
    // When down-sampling, each source frame is low-pass filtered over nTaps frames centred on s
    // before any resampling.
    auto filtered = [&](LONGLONG s, int ch) {
        if (!bDown) return SourceSample(sound, src, s, nWork, ch);
        float fSum = pC[0] * SourceSample(sound, src, s - nTaps / 2, nWork, ch);
        for (int t = 1; t < nTaps; ++t) fSum += pC[t] * SourceSample(sound, src, s - nTaps / 2 + t, nWork, ch);
        return fSum;
    };
    auto resampled = [&](LONGLONG h, int ch) {
        // Target frame h sits at source position h×a/b, with w its whole part and x the fraction.
        // From 44100 to 8000, h=3 gives v=132300, w=16 and x=0.5375.
        const LONGLONG v = h * a;
        const LONGLONG w = FloorDiv(v, b);
        const float x = static_cast<float>(v - w * b) / static_cast<float>(b);
        const float y0 = filtered(w, ch);
        if (x != 0.0f && bFracDown) {
            const float ym1 = filtered(w - 1, ch);
            const float y1 = filtered(w + 1, ch);
            const float y2 = filtered(w + 2, ch);
            // Third-order Lagrange interpolation through frames w-1 to w+2, evaluated at x.
            return (1.0f / 6.0f) *
                   ((x * (3.0f * y1 * (1.0f + x) - ym1 * (1.0f - x)) + 3.0f * y0 * (1.0f + x) * (1.0f - x)) *
                        (2.0f - x) -
                    x * (1.0f + x) * y2 * (1.0f - x));
        }
        // Up-sampling interpolates in a straight line between frames w and w+1.
        if (x != 0.0f && bInterpUp) return filtered(w + 1, ch) * x + y0 * (1.0f - x);
        return y0;
    };
    std::vector<BYTE> out(static_cast<std::size_t>(nEnd - nFirst) * dst.nBlockAlign);
    for (LONGLONG g = nFirst; g < nEnd; ++g) {
        for (int ch = 0; ch < dst.nChannels; ++ch) {
            const int wch = nWork == 1 ? 0 : ch;
            float fValue;
            // When up-sampling, the filter runs after resampling, over target frames centred on g.
            if (bUp) {
                fValue = pC[0] * resampled(g - nTaps / 2, wch);
                for (int t = 1; t < nTaps; ++t) fValue += pC[t] * resampled(g - nTaps / 2 + t, wch);
            } else {
                fValue = resampled(g, wch);
            }
            // The converter's own rounding is used, so both sides turn floats into samples the
            // same way.
            const int v = ConvRoundSample(fValue);
            const std::size_t n = static_cast<std::size_t>(g - nFirst) * dst.nChannels + ch;
            if (dst.wBitsPerSample == 8) {
                out[n] = static_cast<BYTE>((v >> 8) + 128);
            } else {
                const auto s = static_cast<std::int16_t>(v);
                std::memcpy(&out[2 * n], &s, 2);
            }
        }
    }
    return out;
}

// SrcFirst and SrcEnd give the source bytes the target range needs, which can reach before 0 or
// past the end. Those bytes are filled with silence, 0x80 for 8-bit and 0 otherwise.
std::vector<BYTE> ConvertRange(const std::vector<BYTE>& sound, const WAVEFORMATEX& src, const WAVEFORMATEX& dst,
                               ULONGLONG nPos, ULONGLONG nEnd) {
    CSampleConverter conv;
    conv.SetFormats(src, dst);
    const LONGLONG s = conv.SrcFirst(nPos);
    const LONGLONG e = conv.SrcEnd(nEnd);
    const BYTE silence = src.wBitsPerSample == 8 ? 0x80 : 0;
    std::vector<BYTE> in(static_cast<std::size_t>(e - s), silence);
    for (LONGLONG i = std::max<LONGLONG>(s, 0); i < std::min<LONGLONG>(e, static_cast<LONGLONG>(sound.size())); ++i)
        in[static_cast<std::size_t>(i - s)] = sound[static_cast<std::size_t>(i)];
    std::vector<BYTE> out(conv.TargetBytes());
    conv.Convert(in.data(), out.data());
    return out;
}

}  // namespace vxtest
