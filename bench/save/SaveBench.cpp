// Saving a finished 60-minute recording (44,100 Hz 16-bit stereo) from the
// work file: in its own format against dd of the work file's main temporary
// file with the same final flush, and converted to 22,050 Hz 8-bit mono
// against the same conversion of a plain WAVE file (the path of
// `vocaryx-wav convert`). Everything lives in a folder of its own under
// $TMPDIR (else /tmp), removed at the end. Not run by CI.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/save/BenchSaveHost.h"
#include "bench/storage/BoardEvent.h"
#include "tests/support/FakeClock.h"
#include "shell/MyException.h"
#include "storage/OpenWave.h"
#include "storage/WaveSaver.h"
#include "storage/WrkFile.h"

namespace {

const WAVEFORMATEX kCd = MakePcmFormat(44100, 16, 2);
const WAVEFORMATEX kSmall = MakePcmFormat(22050, 8, 1);
constexpr DWORD kBlocks = 36000;  // 0.1 s each: one hour

// One event: the 64-byte record, then 0.1 s of a tone with some noise.
std::vector<BYTE> MakeEvent(DWORD nBlock, DWORD dwTime, bool bSound) {
    const DWORD nBytes = bSound ? kCd.nAvgBytesPerSec / 10 : 0;
    std::vector<BYTE> bytes = MakeBoardEvent(kCd, nBlock, kBlocks, dwTime, nBytes);
    unsigned x = nBlock * 2654435761u;
    for (DWORD i = 0; i + 1 < nBytes; i += 2) {
        x = x * 1664525u + 1013904223u;
        const auto v = static_cast<std::int16_t>(((i / 4) % 200) * 100 - 10000 + static_cast<int>(x >> 24));
        std::memcpy(bytes.data() + sizeof(CBH) + i, &v, 2);
    }
    return bytes;
}

struct Recording {
    std::string folder;
    FakeClock clock;
    WrkFile work;
    std::string mainFile;  // the work file's main temporary file
    std::string plainWave;  // the same sound as a plain WAVE file

    Recording() {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string pattern = std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") + "/vx-save-bench-XXXXXX";
        folder = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp";
        SetClockForTesting(&clock);
        work.OpenWorkFiles(folder);
        clock.SetTickCount(1000);
        const auto start = MakeEvent(0, 1000, false);
        work.WriteEvent(reinterpret_cast<const CBH*>(start.data()));
        for (DWORD n = 1; n <= kBlocks; ++n) {
            clock.SetTickCount(1000 + 100 * n);
            const auto ev = MakeEvent(n, 1000 + 100 * n, true);
            work.WriteEvent(reinterpret_cast<const CBH*>(ev.data()));
        }
        clock.SetTickCount(1000 + 100 * (kBlocks + 1));
        work.FinishRecording();
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().filename().string().rfind("~VXm", 0) == 0) mainFile = e.path().string();
        }
        plainWave = folder + "/plain.wav";
        Save(work, kCd, plainWave, 1);
    }
    ~Recording() {
        work.Close();
        SetClockForTesting(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static bool Save(CFileWave& source, const WAVEFORMATEX& wf, const std::string& path, int nWorkers) {
        source.SetDstFormat(wf);
        source.SetConvert(TRUE);
        SaveRequest req;
        req.path = path;
        req.nWorkers = nWorkers;
        CBenchSaveHost host;
        const BOOL bSaved = SaveWaveFile(source, req, host);
        source.SetConvert(FALSE);
        return bSaved != FALSE;
    }
};

Recording& TheRecording() {
    static Recording recording;  // built once, removed at exit
    return recording;
}

void Report(benchmark::State& state, ULONGLONG nBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(nBytes) * state.iterations());
}

void BM_SaveWorkFileOwnFormat(benchmark::State& state) {
    Recording& r = TheRecording();
    const std::string out = r.folder + "/own.wav";
    for (auto _ : state) {
        if (!Recording::Save(r.work, kCd, out, DefaultSaveWorkers())) state.SkipWithError("save failed");
    }
    Report(state, r.work.GetDataLength());
}
BENCHMARK(BM_SaveWorkFileOwnFormat)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

void BM_DdOfMainFile(benchmark::State& state) {
    Recording& r = TheRecording();
    const std::string command = "dd if='" + r.mainFile + "' of='" + r.folder + "/dd.out' bs=1M conv=fdatasync status=none";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    }
    Report(state, r.work.GetDataLength());
}
BENCHMARK(BM_DdOfMainFile)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SaveWorkFileTo22k8Mono(benchmark::State& state) {
    Recording& r = TheRecording();
    const std::string out = r.folder + "/small.wav";
    for (auto _ : state) {
        if (!Recording::Save(r.work, kSmall, out, DefaultSaveWorkers())) state.SkipWithError("save failed");
    }
    Report(state, r.work.GetDataLength());
}
BENCHMARK(BM_SaveWorkFileTo22k8Mono)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

// The converter's own path: a plain WAVE file, read by several workers.
void BM_ConvertPlainWaveTo22k8Mono(benchmark::State& state) {
    Recording& r = TheRecording();
    CFileWave wave;
    if (!OpenWaveForReading(wave, r.plainWave).empty()) state.SkipWithError("no input");
    const std::string out = r.folder + "/small-plain.wav";
    for (auto _ : state) {
        if (!Recording::Save(wave, kSmall, out, DefaultSaveWorkers())) state.SkipWithError("save failed");
    }
    Report(state, wave.GetDataLength());
}
BENCHMARK(BM_ConvertPlainWaveTo22k8Mono)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

namespace {

// The reading half of the converted save alone: what one thread can give.
void BM_ReadWorkFileAs22k8Mono(benchmark::State& state) {
    Recording& r = TheRecording();
    r.work.SetDstFormat(kSmall);
    r.work.SetConvert(TRUE);
    std::vector<BYTE> buf(1 << 20);
    for (auto _ : state) {
        r.work.Seek64(0, CFile::begin);
        while (r.work.Read(buf.data(), static_cast<UINT>(buf.size())) > 0) benchmark::DoNotOptimize(buf.data());
    }
    r.work.SetConvert(FALSE);
    Report(state, r.work.GetDataLength());
}
BENCHMARK(BM_ReadWorkFileAs22k8Mono)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

namespace {

// One reader of each kind taking pieces in order: what the workers of a
// converted save read, without the writing. The work file's main file was
// written a block at a time, so the page cache holds it in small pages,
// which cost more to read than those of a file written in long runs.
void ReadPieces(benchmark::State& state, CFileWave& source) {
    source.SetDstFormat(kSmall);
    source.SetConvert(TRUE);
    auto reader = source.MakeSoundReader();
    std::vector<BYTE> buf(64u << 10);
    for (auto _ : state) {
        reader->Seek64(0, CFile::begin);
        while (reader->Read(buf.data(), static_cast<UINT>(buf.size())) > 0) benchmark::DoNotOptimize(buf.data());
    }
    reader.reset();
    source.SetConvert(FALSE);
    Report(state, source.GetDataLength());
}

void BM_ReadWorkFileInPieces(benchmark::State& state) { ReadPieces(state, TheRecording().work); }
BENCHMARK(BM_ReadWorkFileInPieces)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ReadPlainWaveInPieces(benchmark::State& state) {
    CFileWave wave;
    if (!OpenWaveForReading(wave, TheRecording().plainWave).empty()) state.SkipWithError("no input");
    ReadPieces(state, wave);
}
BENCHMARK(BM_ReadPlainWaveInPieces)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
