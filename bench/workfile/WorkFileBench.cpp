// The work file under the loads of long recordings: intake as recorded and
// with conversion through the intermediate file and the thread, reading a
// finished recording mixed and split, and the bookkeeping of ten hours.
// Work files go to $TMPDIR (else /tmp); each is deleted when it closes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/files/File.h"
#include "platform/base/ProcessMemory.h"
#include "storage/SampleConverter.h"
#include "storage/WrkFile.h"

namespace {

const WAVEFORMATEX kCd = MakePcmFormat(44100, 16, 2);
const WAVEFORMATEX kSmall = MakePcmFormat(22050, 8, 1);
constexpr DWORD kBlocksPerHour = 36000;  // 0.1 s each

std::string Folder() {
    const char* psz = std::getenv("TMPDIR");
    return psz != nullptr && *psz != '\0' ? psz : "/tmp";
}

// 0.1 s of a tone with a little noise in wf.
std::vector<BYTE> ToneBlock(const WAVEFORMATEX& wf, unsigned nSeed) {
    const DWORD nFrames = wf.nSamplesPerSec / 10;
    std::vector<BYTE> v(nFrames * wf.nBlockAlign);
    unsigned x = nSeed;
    for (DWORD i = 0; i < nFrames; ++i) {
        for (WORD c = 0; c < wf.nChannels; ++c) {
            x = x * 1103515245u + 12345u;
            const double d = 12000.0 * std::sin(i * 0.0627 * (c + 1)) + static_cast<int>((x >> 16) % 200) - 100;
            BYTE* p = v.data() + i * wf.nBlockAlign + c * (wf.wBitsPerSample / 8);
            if (wf.wBitsPerSample == 16) {
                const auto s = static_cast<std::int16_t>(d);
                std::memcpy(p, &s, 2);
            } else {
                *p = static_cast<BYTE>(static_cast<int>(d / 256) + 128);
            }
        }
    }
    return v;
}

// An event buffer: CBH and room for its sound.
class EventBuf {
public:
    explicit EventBuf(const std::vector<BYTE>& data) : m_bytes(sizeof(CBH) + data.size()) {
        std::memcpy(m_bytes.data() + sizeof(CBH), data.data(), data.size());
    }
    CBH& Set(DWORD E, DWORD T, const WAVEFORMATEX& F, LONG S, DWORD B, DWORD BE, DWORD BS, bool bSound) {
        CBH& c = *reinterpret_cast<CBH*>(m_bytes.data());
        c = CBH{};
        c.E = E;
        c.T = T;
        c.F = F;
        c.S = S;
        c.B = B;
        c.BE = BE;
        c.BS = BS;
        c.DL = bSound ? static_cast<DWORD>(m_bytes.size() - sizeof(CBH)) : 0;
        return c;
    }

private:
    std::vector<BYTE> m_bytes;
};

void WaitForQueue(WrkFile& wf) {
    while (!wf.IsConvQueueEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Records nBlocks sound-board blocks of wf's own format (0.1 s each).
void RecordBoard(WrkFile& wf, CSetTickSource& clock, const WAVEFORMATEX& F, DWORD nBlocks, EventBuf& ev) {
    clock.SetTickCount(1000);
    wf.WriteEvent(&ev.Set(0x103, 1000, F, 1, 0, 0, 1, false));
    for (DWORD n = 1; n <= nBlocks; ++n) {
        const DWORD T = 1000 + 100 * n;
        clock.SetTickCount(T);
        wf.WriteEvent(&ev.Set(0x103, T, F, 1, n, n, n == nBlocks ? 0 : n + 1, true));
    }
}

void BM_IntakeOneHour(benchmark::State& state) {
    const bool bConvert = state.range(0) != 0;
    EventBuf ev(ToneBlock(kCd, 1));
    // CPU of both threads while timed: the wall time of this benchmark is
    // mostly the disk's, which other work on the machine shares.
    std::clock_t cpuUsed = 0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        CSetTickSource clock;
        {
            WrkFile wf;
            wf.SetTickSource(&clock);
            wf.OpenWorkFiles(Folder());
            if (bConvert) wf.SetRequestedFormat(kSmall);
            RecordBoard(wf, clock, kCd, kBlocksPerHour, ev);
            clock.SetTickCount(1000 + 100 * (kBlocksPerHour + 1));
            wf.FinishRecording();
            WaitForQueue(wf);
            const ULONGLONG ullWant = Conv(static_cast<ULONGLONG>(kBlocksPerHour) * kCd.nAvgBytesPerSec / 10, kCd,
                                           bConvert ? kSmall : kCd);
            if (wf.HasFailed() || wf.GetDataLength() != ullWant) state.SkipWithError("recording incomplete");
            cpuUsed += std::clock() - cpuStart;
            state.PauseTiming();  // closing deletes hundreds of megabytes
        }
        state.ResumeTiming();
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["process_cpu_s"] =
        static_cast<double>(cpuUsed) / CLOCKS_PER_SEC / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IntakeOneHour)->Arg(0)->Arg(1)->ArgNames({"convert"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The converter's share of the above: every block converted with the
// source range it needs, its neighbours as lead-in and tail.
void BM_ConverterAloneOneHour(benchmark::State& state) {
    const auto block = ToneBlock(kCd, 1);
    const auto nBlock = static_cast<LONGLONG>(block.size());
    // The sound is this block repeated: any block's range with its lead-in
    // and tail lies inside three of them in a row.
    std::vector<BYTE> three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), block.begin(), block.end());
    CSampleConverter conv;
    std::vector<BYTE> output;
    for (auto _ : state) {
        for (DWORD n = 0; n < kBlocksPerHour; ++n) {
            conv.SetFormats(kCd, kSmall);
            const LONGLONG s0 = n * nBlock;
            const LONGLONG a = conv.SrcFirst(Conv(s0, kCd, kSmall));
            conv.SrcEnd(Conv(s0 + nBlock, kCd, kSmall));
            output.resize(static_cast<std::size_t>(conv.TargetBytes()));
            conv.Convert(three.data() + nBlock + (a - s0), output.data());
            benchmark::DoNotOptimize(output.data());
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(3600.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConverterAloneOneHour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A finished hour of input and output at 44.1 kHz 16-bit mono, the output
// starting 10 ms after the input, built once for the reading benchmarks.
struct Overlapped {
    CSetTickSource clock;
    WrkFile wf;
    Overlapped() {
        const WAVEFORMATEX F = MakePcmFormat(44100, 16, 1);
        EventBuf in(ToneBlock(F, 1));
        EventBuf out(ToneBlock(F, 2));
        EventBuf mark(std::vector<BYTE>{});
        wf.SetTickSource(&clock);
        wf.OpenWorkFiles(Folder());
        clock.SetTickCount(1000);
        wf.WriteEvent(&in.Set(0x103, 1000, F, 1, 0, 0, 1, false));
        wf.WriteEvent(&out.Set(0x203, 1000, F, 2, 1, 0, 0, true));
        clock.SetTickCount(1010);
        wf.WriteEvent(&mark.Set(0x203, 1010, F, 2, 0, 0, 1, false));
        for (DWORD n = 1; n <= kBlocksPerHour; ++n) {
            const DWORD T = 1000 + 100 * n;
            const bool bLast = n == kBlocksPerHour;
            clock.SetTickCount(T);
            wf.WriteEvent(&in.Set(0x103, T, F, 1, n, n, bLast ? 0 : n + 1, true));
            if (!bLast) wf.WriteEvent(&out.Set(0x203, T, F, 2, n + 1, 0, 0, true));
            clock.SetTickCount(T + 10);
            wf.WriteEvent(&mark.Set(0x203, T + 10, F, 2, 0, n, bLast ? 0 : n + 1, false));
        }
        clock.SetTickCount(1000 + 100 * (kBlocksPerHour + 1));
        wf.FinishRecording();
    }
};

Overlapped& TheOverlapped() {
    // Kept for the whole run and destroyed at its end, which closes the
    // work file and so removes its temporary files.
    static Overlapped overlapped;
    return overlapped;
}

void ReadWhole(benchmark::State& state, WrkFile& wf) {
    std::vector<BYTE> buf(1 << 20);
    ULONGLONG ullTotal = 0;
    for (auto _ : state) {
        wf.Seek64(0, CFile::begin);
        ULONGLONG ullRead = 0;
        for (UINT n; (n = wf.ReadWithoutNormalization(buf.data(), static_cast<UINT>(buf.size()))) > 0;) ullRead += n;
        benchmark::DoNotOptimize(buf.data());
        ullTotal += ullRead;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(ullTotal));
}

void BM_ReadHourMixed(benchmark::State& state) {
    WrkFile& wf = TheOverlapped().wf;
    wf.SetMakeStereo(false);
    ReadWhole(state, wf);
}
BENCHMARK(BM_ReadHourMixed)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadHourSplit(benchmark::State& state) {
    WrkFile& wf = TheOverlapped().wf;
    wf.SetMakeStereo(true);
    ReadWhole(state, wf);
    wf.SetMakeStereo(false);
}
BENCHMARK(BM_ReadHourSplit)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// What `cat` of the main temporary file costs: the same bytes read in
// 1 MB pieces straight from the file.
void BM_CatMainFile(benchmark::State& state) {
    // The main file is held without sharing, so it is read through the work
    // file's own handle, with positioned reads as cat's reads would be.
    WrkFile& wf = TheOverlapped().wf;
    const ULONGLONG ullLength = wf.GetAppendPos();
    std::vector<BYTE> buf(1 << 20);
    ULONGLONG ullTotal = 0;
    for (auto _ : state) {
        for (ULONGLONG ullAt = 0; ullAt < ullLength;) {
            DWORD dwRead = 0;
            if (!ReadFileAt(wf.m_hFile, buf.data(), static_cast<DWORD>(buf.size()), ullAt, &dwRead) || dwRead == 0) {
                state.SkipWithError("cannot read the main file");
                return;
            }
            ullAt += dwRead;
        }
        benchmark::DoNotOptimize(buf.data());
        ullTotal += ullLength;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(ullTotal));
}
BENCHMARK(BM_CatMainFile)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten hours of input and output in tiny blocks (720,000 in all): the
// bookkeeping bytes per block, for the first and the last hour and overall,
// and the process's peak memory.
void BM_TenHourBookkeeping(benchmark::State& state) {
    const WAVEFORMATEX F = MakePcmFormat(8000, 16, 1);
    const std::vector<BYTE> tiny = {0x10, 0x20, 0x30, 0x40};
    constexpr DWORD kPerKind = 10 * kBlocksPerHour;
    double dFirstHour = 0;
    double dLastHour = 0;
    double dOverall = 0;
    for (auto _ : state) {
        CSetTickSource clock;
        {
            WrkFile wf;
            wf.SetTickSource(&clock);
            wf.OpenWorkFiles(Folder());
            EventBuf in(tiny), out(tiny), mark(std::vector<BYTE>{});
            clock.SetTickCount(1000);
            wf.WriteEvent(&in.Set(0x103, 1000, F, 1, 0, 0, 1, false));
            wf.WriteEvent(&out.Set(0x203, 1000, F, 2, 1, 0, 0, true));
            wf.WriteEvent(&mark.Set(0x203, 1000, F, 2, 0, 0, 1, false));
            std::size_t nHourStart = wf.GetBookkeepingBytes();
            for (DWORD n = 1; n <= kPerKind; ++n) {
                const DWORD T = 1000 + 100 * n;
                clock.SetTickCount(T);
                wf.WriteEvent(&in.Set(0x103, T, F, 1, n, n, n + 1, true));
                wf.WriteEvent(&out.Set(0x203, T, F, 2, n + 1, 0, 0, true));
                wf.WriteEvent(&mark.Set(0x203, T, F, 2, 0, n, n + 1, false));
                if (n % kBlocksPerHour == 0) {
                    const double dPerBlock =
                        static_cast<double>(wf.GetBookkeepingBytes() - nHourStart) / (2.0 * kBlocksPerHour);
                    if (n == kBlocksPerHour) dFirstHour = dPerBlock;
                    dLastHour = dPerBlock;
                    nHourStart = wf.GetBookkeepingBytes();
                }
            }
            dOverall = static_cast<double>(wf.GetBookkeepingBytes()) / (2.0 * kPerKind);
            clock.SetTickCount(1000 + 100 * (kPerKind + 1));
            wf.FinishRecording();
        }
    }
    state.counters["bytes_per_block"] = dOverall;
    state.counters["first_hour_per_block"] = dFirstHour;
    state.counters["last_hour_per_block"] = dLastHour;
    state.counters["peak_rss_MB"] = static_cast<double>(GetPeakResidentBytes()) / (1 << 20);
}
BENCHMARK(BM_TenHourBookkeeping)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One block of 16 KiB at 1 Hz (8,192 s of sound) converted to 22,050 Hz
// 16-bit stereo: 722 MB written, while the worker's memory stays that of
// a few pieces whatever the ratio of the formats.
void BM_LongBlockConversion(benchmark::State& state) {
    const WAVEFORMATEX slow = MakePcmFormat(1, 16, 1);
    const WAVEFORMATEX wide = MakePcmFormat(22050, 16, 2);
    std::size_t nHeld = 0;
    std::vector<BYTE> sound(16384);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<BYTE>(i * 37 + (i >> 3));
    for (auto _ : state) {
        {
            CSetTickSource clock;
            WrkFile wf;
            wf.SetTickSource(&clock);
            wf.OpenWorkFiles(Folder());
            wf.SetRequestedFormat(wide);
            EventBuf block(sound);
            EventBuf mark(std::vector<BYTE>{});
            wf.WriteEvent(&block.Set(0x203, 900, slow, 3, 1, 0, 0, true));
            clock.SetTickCount(1000);
            wf.WriteEvent(&mark.Set(0x203, 1000, slow, 3, 0, 0, 1, false));
            clock.SetTickCount(1000 + 8192000);
            wf.WriteEvent(&mark.Set(0x203, 1000 + 8192000, slow, 3, 0, 1, 0, false));
            wf.FinishRecording();
            WaitForQueue(wf);
            if (wf.HasFailed() || wf.GetDataLength() != Conv(sound.size(), slow, wide)) {
                state.SkipWithError("conversion incomplete");
            }
            nHeld = wf.GetConvPeakHeldBytes();
            state.PauseTiming();  // closing deletes the work file
        }
        state.ResumeTiming();
    }
    state.counters["worker_peak_KB"] = static_cast<double>(nHeld) / 1024;
    state.counters["peak_rss_MB"] = static_cast<double>(GetPeakResidentBytes()) / (1 << 20);
}
BENCHMARK(BM_LongBlockConversion)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
