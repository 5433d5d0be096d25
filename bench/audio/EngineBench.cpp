// The audio engine as the view drives it (Play, Record, Stop, the done and
// data messages pumped on this thread), through ALSA's pulse device and a
// private PulseAudio server's null sink, at 44.1 kHz 16-bit stereo.
//
//   EnginePlaybackCpu: this process's CPU time (every thread: the engine's
//     message handling and refills, the device thread, the sound-server
//     client) per second of sound played; goal < 1 % of one core.
//   EngineRecordCpu: the same for a sound-card recording of the sink's
//     monitor while paplay plays into the sink, per second recorded, the
//     blocks going to a store that only counts them; goal < 1 %. Also how
//     much was recorded in the time, how long Record took and when the
//     first block came after it.
//   EnginePlayToFirstSample: from Play until the engine's device reports
//     its first frame played (the pulse device: the server says the frame
//     has gone through the sink). The device thread looks at most every
//     50 ms while a buffer plays, so each figure is at most that late; goal
//     < 150 ms.
//   EngineUnderruns: plays a steady tone through the engine while parecord
//     records the sink's monitor, then counts the gaps in it (32 frames or
//     more of exact silence between the tone's first and last frame: the
//     sink had nothing to play) and compares the tone's length there with
//     what was played. 20 s by default; VX_UNDERRUN_SECONDS sets another
//     length (bench/audio/underrun_check.sh runs 10 minutes beside two
//     compiler jobs).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioEngine.h"
#include "bench/audio/BenchSink.h"
#include "platform/loop/MessageLoop.h"
#include "storage/CFileWave.h"
#include "tests/support/SoundMeasure.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using vxbench::CpuSeconds;
const WAVEFORMATEX kFormat = MakePcmFormat(44100, 16, 2);
constexpr double kBytesPerSec = 44100.0 * 4;

// A 441 Hz tone at half of full scale, made as it is read from one period
// of 100 frames: minutes of it cost no memory and next to no time.
class CToneSound final : public CFileWave {
public:
    CToneSound() {
        for (std::size_t i = 0; i < m_period.size() / 4; ++i) {
            const auto v = static_cast<std::int16_t>(std::lround(0.5 * 32767 * std::sin(2 * M_PI * i / 100.0)));
            for (std::size_t b = 0; b < 4; ++b) m_period[i * 4 + b] = static_cast<BYTE>((v >> (8 * (b % 2))) & 0xFF);
        }
    }
    ULONGLONG Seek64(LONGLONG lOffset, UINT) override { return m_llPos = static_cast<ULONGLONG>(lOffset); }
    UINT Read(void* pBuf, UINT nCount) override {
        auto* p = static_cast<BYTE*>(pBuf);
        for (UINT i = 0; i < nCount; ++i) p[i] = m_period[(m_llPos + i) % m_period.size()];
        m_llPos += nCount;
        return nCount;
    }

private:
    std::array<BYTE, 400> m_period{};
    ULONGLONG m_llPos = 0;
};

class CBenchHost final : public IEngineHost {
public:
    CBenchHost() { params.bCurrentMixer = 1; }
    RcdSrcParams params{};
    void RefreshView() override {}
    const RcdSrcParams& RecordingParams() override { return params; }
};

// Counts the recorded sound; keeps nothing.
class CCountingStore final : public IRecordingStore {
public:
    ULONGLONG llBytes = 0;
    Clock::time_point firstBlock{};
    void GetRecordFormat(WAVEFORMATEX* pwf, bool) override { *pwf = kFormat; }
    void ResetRecording() override {}
    bool WriteEvent(const CBH* pCbh) override {
        if (pCbh->B == 0) return true;
        if (llBytes == 0) firstBlock = Clock::now();
        llBytes += pCbh->DL;
        return true;
    }
    void FinishRecording() override {}
};

// The engine with its host, store and a tone of dSeconds to play.
struct EngineRig {
    explicit EngineRig(double dSeconds) {
        state.m_pSound = &sound;
        state.m_wf = kFormat;
        state.m_dSamplesPerSec = kFormat.nSamplesPerSec;
        state.m_dBytesPerSec = kBytesPerSec;
        state.m_nBlockAlign = kFormat.nBlockAlign;
        state.m_llDataLength = state.m_llPlayEnd = static_cast<LONGLONG>(dSeconds * 44100) * 4;
    }
    // Dispatches messages as they come until done() holds or the time is up.
    template <typename Done>
    bool PumpUntil(Done done, double dLimitSeconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(dLimitSeconds);
        MSG msg;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
                DispatchMessage(&msg);
            } else {
                // Sleeps until something is posted, without spinning.
                pollfd wake{platform::CMessageLoop::ForThisThread().GetWakeFd(), POLLIN, 0};
                poll(&wake, 1, 100);
            }
        }
        return true;
    }
    bool Idle() { return engine.IsIdle() != FALSE; }

    CToneSound sound;
    TransportState state;
    CBenchHost host;
    CCountingStore store;
    CAudioEngine engine{state, host, store};
};

void EnginePlaybackCpu(benchmark::State& state) {
    vxbench::CBenchSink sink;
    if (!vxbench::Usable(sink, state)) return;
    const double dSeconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        EngineRig rig(dSeconds);
        const double dCpuStart = CpuSeconds();
        const auto start = Clock::now();
        rig.engine.Play();
        if (!rig.state.m_bPlaying || !rig.PumpUntil([&] { return rig.Idle(); }, dSeconds + 10)) {
            state.SkipWithError("playback did not run to its end");
            rig.engine.Stop();
            return;
        }
        const double dCpu = CpuSeconds() - dCpuStart;
        state.counters["cpu_percent_of_core"] = 100.0 * dCpu / dSeconds;
        state.counters["wall_s_per_sound_s"] = std::chrono::duration<double>(Clock::now() - start).count() / dSeconds;
    }
}
BENCHMARK(EnginePlaybackCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void EngineRecordCpu(benchmark::State& state) {
    vxbench::CBenchSink sink;
    if (!vxbench::Usable(sink, state)) return;
    const double dSeconds = static_cast<double>(state.range(0));
    // What plays into the sink meanwhile: the tone, a little longer.
    const std::string file = sink.File("tone.raw");
    vxtest::WriteFileBytes(file, vxtest::BytesOf(vxtest::MakeTone(dSeconds + 2, 441, 0.5, 44100, 2)));
    for (auto _ : state) {
        EngineRig rig(1);
        const double dCpuStart = CpuSeconds();
        const auto start = Clock::now();
        rig.engine.Record();
        const auto started = Clock::now();
        if (!rig.state.m_bRecording) {
            state.SkipWithError("the recording did not start");
            return;
        }
        // Only now: a player that comes first sets the sink's latency to its
        // own two seconds, and the monitor then delivers in such pieces.
        const pid_t player = sink.Server().PlayRaw(vxbench::kSink, file);
        const auto stop = Clock::now() + std::chrono::duration<double>(dSeconds);
        rig.PumpUntil([&] { return Clock::now() >= stop; }, dSeconds + 10);
        rig.engine.Stop();
        rig.PumpUntil([&] { return rig.Idle(); }, 10);
        const double dCpu = CpuSeconds() - dCpuStart;
        sink.Server().Stop(player, SIGTERM);
        const double dRecorded = static_cast<double>(rig.store.llBytes) / kBytesPerSec;
        state.counters["cpu_percent_of_core"] = dRecorded > 0 ? 100.0 * dCpu / dRecorded : 0;
        state.counters["recorded_s"] = dRecorded;
        // How long Record took (the device list, the open and the start),
        // and from its return until the first block came back (its 0.1 s
        // and the time the stream took to deliver).
        state.counters["record_call_ms"] = std::chrono::duration<double, std::milli>(started - start).count();
        state.counters["first_block_ms"] =
            std::chrono::duration<double, std::milli>(rig.store.firstBlock - started).count();
    }
}
BENCHMARK(EngineRecordCpu)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void EnginePlayToFirstSample(benchmark::State& state) {
    vxbench::CBenchSink sink;
    if (!vxbench::Usable(sink, state)) return;
    std::vector<double> latencies;
    for (auto _ : state) {
        EngineRig rig(2);
        const auto start = Clock::now();
        rig.engine.Play();
        MMTIME time{TIME_SAMPLES, {}};
        while (rig.engine.OutputDevice() != 0 && Clock::now() - start < std::chrono::seconds(2)) {
            if (waveOutGetPosition(rig.engine.OutputDevice(), &time, sizeof(time)) == 0 && time.u.sample > 0) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        rig.engine.Stop();
        rig.PumpUntil([&] { return rig.Idle(); }, 10);
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(EnginePlayToFirstSample)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the monitor's recording holds: the tone's first and last frame and
// the runs of exact silence between them.
struct Gaps {
    long long llFirst = -1, llLast = -1;
    int nGaps = 0;
    long long llGapFrames = 0;
};

Gaps FindGaps(const std::string& path) {
    constexpr long long kMinGap = 32;
    Gaps gaps;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::int16_t> chunk(44100 * 2);
    long long llFrame = 0, llSilentFrom = -1;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 2));
        const auto nFrames = static_cast<std::size_t>(in.gcount() / 4);
        for (std::size_t i = 0; i < nFrames; ++i, ++llFrame) {
            if (chunk[i * 2] == 0 && chunk[i * 2 + 1] == 0) {
                if (llSilentFrom < 0) llSilentFrom = llFrame;
                continue;
            }
            if (gaps.llFirst < 0) gaps.llFirst = llFrame;
            if (llSilentFrom >= 0 && gaps.llFirst < llSilentFrom && llFrame - llSilentFrom >= kMinGap) {
                ++gaps.nGaps;
                gaps.llGapFrames += llFrame - llSilentFrom;
            }
            llSilentFrom = -1;
            gaps.llLast = llFrame;
        }
    }
    return gaps;
}

long long UnderrunSeconds() {
    const char* psz = std::getenv("VX_UNDERRUN_SECONDS");
    const long long n = psz ? std::atoll(psz) : 0;
    return n > 0 ? n : 20;
}

void EngineUnderruns(benchmark::State& state) {
    vxbench::CBenchSink sink;
    if (!vxbench::Usable(sink, state)) return;
    const double dSeconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const std::string recorded = sink.File("monitor.raw");
        const pid_t recorder = sink.Server().RecordMonitor(vxbench::kSink, recorded);
        if (recorder <= 0 || !sink.Server().WaitUntilRecording(recorded)) {
            state.SkipWithError("parecord did not start");
            return;
        }
        EngineRig rig(dSeconds);
        const double dCpuStart = CpuSeconds();
        rig.engine.Play();
        const bool bEnded = rig.state.m_bPlaying && rig.PumpUntil([&] { return rig.Idle(); }, dSeconds + 30);
        const double dCpu = CpuSeconds() - dCpuStart;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sink.Server().Stop(recorder, SIGINT);
        if (!bEnded) {
            state.SkipWithError("playback did not run to its end");
            rig.engine.Stop();
            return;
        }
        const Gaps gaps = FindGaps(recorded);
        const double dHeard = gaps.llFirst < 0 ? 0 : static_cast<double>(gaps.llLast - gaps.llFirst + 1) / 44100;
        state.counters["gaps"] = gaps.nGaps;
        state.counters["gap_ms"] = static_cast<double>(gaps.llGapFrames) * 1000 / 44100;
        state.counters["heard_s"] = dHeard;
        state.counters["played_s"] = dSeconds;
        state.counters["cpu_percent_of_core"] = 100.0 * dCpu / dSeconds;
    }
}
BENCHMARK(EngineUnderruns)->Arg(UnderrunSeconds())->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
