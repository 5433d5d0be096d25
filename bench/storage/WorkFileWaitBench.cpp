// How long the callers of the work file wait for its conversion thread when
// there is little or nothing to do: opening (which resets), a reset of an
// empty recording, and the first read of a just-finished short recording,
// which asks the thread to convert what is queued and waits for it. Each
// should cost what the work takes, not a polling interval. Work files go
// to $TMPDIR (else /tmp); each is deleted when it closes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/storage/BoardEvent.h"
#include "storage/WrkFile.h"

namespace {

const WAVEFORMATEX kCd = MakePcmFormat(44100, 16, 2);
const WAVEFORMATEX kSmall = MakePcmFormat(22050, 8, 1);

std::string Folder() {
    const char* psz = std::getenv("TMPDIR");
    return psz != nullptr && *psz != '\0' ? psz : "/tmp";
}

// 0.1 s of CD sound (silence but for a step), or none.
std::vector<BYTE> Event(DWORD nBlock, DWORD nLast, DWORD dwTime, bool bSound) {
    const DWORD nBytes = bSound ? kCd.nAvgBytesPerSec / 10 : 0;
    std::vector<BYTE> bytes = MakeBoardEvent(kCd, nBlock, nLast, dwTime, nBytes);
    if (bSound) bytes[sizeof(CBH) + nBytes / 2] = 0x40;
    return bytes;
}

void BM_OpenWorkFile(benchmark::State& state) {
    for (auto _ : state) {
        WrkFile wf;
        wf.OpenWorkFiles(Folder());
        if (!wf.IsUsable()) state.SkipWithError("no work file");
    }
}
BENCHMARK(BM_OpenWorkFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResetEmptyRecording(benchmark::State& state) {
    WrkFile wf;
    wf.OpenWorkFiles(Folder());
    for (auto _ : state) wf.ResetRecording();
}
BENCHMARK(BM_ResetEmptyRecording)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Three blocks recorded and finished, then the first read, converted to
// 22,050 Hz 8-bit mono as stored.
void BM_FirstReadOfAShortRecording(benchmark::State& state) {
    CSetTickSource clock;
    WrkFile wf;
    wf.SetTickSource(&clock);
    wf.OpenWorkFiles(Folder());
    wf.SetRequestedFormat(kSmall);
    constexpr DWORD kLast = 3;
    std::vector<std::vector<BYTE>> events;
    for (DWORD n = 0; n <= kLast; ++n) events.push_back(Event(n, kLast, 1000 + 100 * n, n > 0));
    std::vector<BYTE> buf(4096);
    for (auto _ : state) {
        state.PauseTiming();
        wf.ResetRecording();
        for (DWORD n = 0; n <= kLast; ++n) {
            clock.SetTickCount(1000 + 100 * n);
            wf.WriteEvent(reinterpret_cast<const CBH*>(events[n].data()));
        }
        clock.SetTickCount(1000 + 100 * (kLast + 1));
        wf.FinishRecording();
        state.ResumeTiming();
        wf.Seek64(0, CFile::begin);
        if (wf.Read(buf.data(), static_cast<UINT>(buf.size())) == 0) state.SkipWithError("nothing read");
    }
}
BENCHMARK(BM_FirstReadOfAShortRecording)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
