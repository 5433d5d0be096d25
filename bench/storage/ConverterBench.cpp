// The converter and normalization kernels on one second of sound per
// iteration, in the pieces a converting read uses.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "storage/Normalization.h"
#include "storage/SampleConverter.h"

namespace {

// Writes nFrames frames of one sine running on across the interleaved samples, so in stereo the
// two channels hold alternating points of the same wave; only 8-bit and 16-bit formats are
// handled.
std::vector<BYTE> Signal(const WAVEFORMATEX& wf, std::size_t nFrames) {
    std::vector<BYTE> out(nFrames * wf.nBlockAlign);
    for (std::size_t i = 0; i < nFrames * wf.nChannels; ++i) {
        const int v = static_cast<int>(20000.0 * std::sin(0.013 * static_cast<double>(i)));
        if (wf.wBitsPerSample == 8) {
            // 8-bit PCM is unsigned around 128: v = 20000 gives 20000 >> 8 = 78, stored as 206.
            out[i] = static_cast<BYTE>((v >> 8) + 128);
        } else {
            const auto s = static_cast<std::int16_t>(v);
            std::memcpy(&out[2 * i], &s, 2);
        }
    }
    return out;
}

void ConvertSecond(benchmark::State& state, WAVEFORMATEX src, WAVEFORMATEX dst) {
    // One second of frames plus 1,000 more, so the buffer holds more than the second that is
    // converted.
    const auto sound = Signal(src, src.nSamplesPerSec + 1000);
    CSampleConverter conv;
    conv.SetFormats(src, dst);
    // The output length of one second of source once converted to dst; it sizes out and bounds the
    // target range.
    const ULONGLONG nLen = Conv(src.nAvgBytesPerSec, src, dst);
    std::vector<BYTE> out(nLen);
    for (auto _ : state) {
        // SrcFirst and SrcEnd are called each iteration as a converting read calls them before
        // Convert; their results are not needed here.
        const LONGLONG s = conv.SrcFirst(0);
        const LONGLONG e = conv.SrcEnd(nLen);
        (void)s;
        (void)e;
        // Start the source inside the sound so that the range is all there.
        conv.Convert(sound.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Counted in source bytes, so the reported rate is seconds of input sound per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * src.nAvgBytesPerSec);
}

void BM_Convert_CdTo22kMono8(benchmark::State& state) {
    ConvertSecond(state, MakePcmFormat(44100, 16, 2), MakePcmFormat(22050, 8, 1));
}
void BM_Convert_CdTo8kMono16(benchmark::State& state) {
    ConvertSecond(state, MakePcmFormat(44100, 16, 2), MakePcmFormat(8000, 16, 1));
}
void BM_Convert_22kMono8ToCd(benchmark::State& state) {
    ConvertSecond(state, MakePcmFormat(22050, 8, 1), MakePcmFormat(44100, 16, 2));
}
void BM_Convert_CdTo48k(benchmark::State& state) {
    ConvertSecond(state, MakePcmFormat(44100, 16, 2), MakePcmFormat(48000, 16, 2));
}

void BM_Normalize16(benchmark::State& state) {
    auto sound = Signal(MakePcmFormat(44100, 16, 2), 44100);
    NormFactors f;
    // The bounds match Signal's amplitude of ±20,000.
    ComputeNormFactors(-20000, 20000, 100, &f);
    for (auto _ : state) {
        // Works in place, so from the second iteration on it normalizes sound that is already
        // normalized.
        NormalizeSamples16(sound.data(), sound.size(), 0, f);
        benchmark::DoNotOptimize(sound.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sound.size()));
}

void BM_ScanMinMax16(benchmark::State& state) {
    const auto sound = Signal(MakePcmFormat(44100, 16, 2), 44100);
    for (auto _ : state) {
        // Reset each iteration to the extremes of int16 so that the first sample replaces both.
        std::int16_t nMin = 32767, nMax = -32768;
        TrackMinMax16(sound.data(), sound.size(), &nMin, &nMax);
        benchmark::DoNotOptimize(nMin);
        benchmark::DoNotOptimize(nMax);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sound.size()));
}

}  // namespace

BENCHMARK(BM_Convert_CdTo22kMono8);
BENCHMARK(BM_Convert_CdTo8kMono16);
BENCHMARK(BM_Convert_22kMono8ToCd);
BENCHMARK(BM_Convert_CdTo48k);
BENCHMARK(BM_Normalize16);
BENCHMARK(BM_ScanMinMax16);
