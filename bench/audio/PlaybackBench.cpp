// Playback through ALSA's pulse device into a private PulseAudio server's
// null sink, the way the engine plays: ten buffers of 0.1 s at 44.1 kHz
// 16-bit stereo, each refilled and written again from its done message.
//
//   PlaybackCpu: this process's CPU time (all threads: the device thread
//     and the sound-server client's) per second of sound; goal < 1 % of one
//     core. The server's own CPU is not counted.
//   FirstSample: from waveOutWrite of the first buffer until the device
//     reports its first frame played (waveOutGetPosition); goal < 150 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/audio/BenchSink.h"
#include "platform/audio/WaveAudio.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
using vxbench::CpuSeconds;
const WAVEFORMATEX kFormat = MakePcmFormat(44100, 16, 2);
// At 44.1 kHz 16-bit stereo a second is 44100 × 4 = 176,400 bytes, so 17,640 bytes are a tenth of
// a second, 4,410 whole four-byte frames.
constexpr DWORD kBufferBytes = 17640;  // 0.1 s

// Measures this process's CPU per second of sound while ten buffers cycle through the device. Each
// done message refills its header until the sound runs out, and the loop ends when nothing is
// queued.
void PlaybackCpu(benchmark::State& state) {
    vxbench::CBenchSink sink;
    if (!vxbench::Usable(sink, state)) return;
    const double dSeconds = static_cast<double>(state.range(0));
    // With argument 10 this is 1,764,000 bytes, exactly 100 full buffers.
    std::vector<BYTE> sound(static_cast<std::size_t>(kFormat.nAvgBytesPerSec * dSeconds));
    for (std::size_t i = 0; i + 1 < sound.size(); i += 2) {
        // i / 4 is the frame index, so both channels of a frame get the same sample, and the phase
        // advances 0.0627 per frame.
        const auto v = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i / 4) * 0.0627));
        // Low byte first: the 16-bit samples are little-endian.
        sound[i] = static_cast<BYTE>(v & 0xFF);
        sound[i + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
    }
    for (auto _ : state) {
        std::size_t nNext = 0;
        int nQueued = 0;
        HWAVEOUT hwo = 0;
        // The buffers and headers are fresh each iteration, so no state carries over between runs.
        std::vector<std::vector<BYTE>> memory(10, std::vector<BYTE>(kBufferBytes));
        std::vector<WAVEHDR> headers(10);
        // The last chunk may be shorter than a buffer. Once the sound is used up nothing is
        // written, so nQueued falls to zero and the message loop stops. A failed write is not
        // counted.
        auto fill = [&](WAVEHDR& h) {
            if (nNext >= sound.size()) return;
            const std::size_t n = std::min<std::size_t>(kBufferBytes, sound.size() - nNext);
            std::copy_n(sound.begin() + static_cast<std::ptrdiff_t>(nNext), n, reinterpret_cast<BYTE*>(h.lpData));
            nNext += n;
            h.dwBufferLength = static_cast<DWORD>(n);
            if (waveOutWrite(hwo, &h, sizeof(WAVEHDR)) == 0) ++nQueued;
        };
        // On MM_WOM_DONE, lParam is the finished header. It is still prepared, so it can be
        // refilled and written again at once.
        const HWND hwnd = CreateWindow("vx bench", [&](HWND, UINT uMsg, WPARAM, LPARAM lParam) -> LRESULT {
            if (uMsg == MM_WOM_DONE) {
                --nQueued;
                fill(*reinterpret_cast<WAVEHDR*>(lParam));
            }
            return 0;
        });
        // The clocks start before waveOutOpen, so opening the device counts toward the CPU and
        // wall figures.
        const double dCpuStart = CpuSeconds();
        const auto start = Clock::now();
        // CALLBACK_WINDOW delivers the done messages to hwnd, and the GetMessage loop on this
        // thread dispatches them.
        if (waveOutOpen(&hwo, static_cast<UINT>(sink.Device()), &kFormat, hwnd, 0, CALLBACK_WINDOW) != 0) {
            state.SkipWithError("waveOutOpen failed");
            DestroyWindow(hwnd);
            return;
        }
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i].lpData = reinterpret_cast<char*>(memory[i].data());
            // The full length is set before preparing; fill may shorten it afterwards.
            headers[i].dwBufferLength = kBufferBytes;
            waveOutPrepareHeader(hwo, &headers[i], sizeof(WAVEHDR));
            fill(headers[i]);
        }
        MSG msg;
        // The sound's length plus 10 s of slack, so a device that stops reporting cannot hang the
        // loop.
        const auto deadline = start + std::chrono::duration<double>(dSeconds + 10);
        while (nQueued > 0 && Clock::now() < deadline && GetMessage(&msg, 0, 0, 0)) DispatchMessage(&msg);
        for (WAVEHDR& h : headers) waveOutUnprepareHeader(hwo, &h, sizeof(WAVEHDR));
        waveOutClose(hwo);
        const double dCpu = CpuSeconds() - dCpuStart;
        const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
        DestroyWindow(hwnd);
        // For example, 0.05 s of CPU over 10 s of sound reads 0.5.
        state.counters["cpu_percent_of_core"] = 100.0 * dCpu / dSeconds;
        state.counters["wall_s_per_sound_s"] = dWall / dSeconds;
    }
}
BENCHMARK(PlaybackCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Measures the time from the first write until the device reports a nonzero played position. A
// median and a maximum are taken over the iterations.
void FirstSample(benchmark::State& state) {
    vxbench::CBenchSink sink;
    if (!vxbench::Usable(sink, state)) return;
    // The vector is zero-filled, so it holds 88,200 bytes (half a second) of silence.
    std::vector<BYTE> silence(kBufferBytes * 5);
    std::vector<double> latencies;
    for (auto _ : state) {
        HWAVEOUT hwo = 0;
        if (waveOutOpen(&hwo, static_cast<UINT>(sink.Device()), &kFormat, 0, 0, CALLBACK_NULL) != 0) {
            state.SkipWithError("waveOutOpen failed");
            return;
        }
        // A short first buffer keeps the device thread waking often enough
        // to see the first frames played.
        WAVEHDR h[2] = {};
        h[0].lpData = reinterpret_cast<char*>(silence.data());
        // 1,764 bytes is 441 frames, 10 ms.
        h[0].dwBufferLength = 1764;
        h[1].lpData = reinterpret_cast<char*>(silence.data());
        h[1].dwBufferLength = static_cast<DWORD>(silence.size());
        for (WAVEHDR& hdr : h) waveOutPrepareHeader(hwo, &hdr, sizeof(hdr));
        // Preparing headers stays outside the measured time.
        const auto start = Clock::now();
        for (WAVEHDR& hdr : h) waveOutWrite(hwo, &hdr, sizeof(hdr));
        MMTIME time{TIME_SAMPLES, {}};
        do {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            waveOutGetPosition(hwo, &time, sizeof(time));
        } while (time.u.sample == 0 && Clock::now() - start < std::chrono::seconds(2));
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Reset returns the pending buffers, so unpreparing them does not wait for playback.
        waveOutReset(hwo);
        for (WAVEHDR& hdr : h) waveOutUnprepareHeader(hwo, &hdr, sizeof(hdr));
        waveOutClose(hwo);
    }
    std::sort(latencies.begin(), latencies.end());
    // Index size / 2: with 20 latencies this is index 10, the upper of the two middle values.
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(FirstSample)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
