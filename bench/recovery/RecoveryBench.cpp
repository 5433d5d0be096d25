// Recovering a recording whose program was killed, against saving the same
// recording: VX_BENCH_MINUTES (60 unless set) of 44,100 Hz 16-bit stereo,
// recorded as fast as the work file takes it (an accelerated recording) with
// its recovery record, by a child process that then kills itself with
// SIGKILL. The recovery (rebuilding the recording from the dead work files
// and saving it) is timed on copies of the dead files; the save is the same
// recording saved from a finished work file in its own format. Goal: the
// recovery within twice the save. Everything lives in a folder of its own
// under $TMPDIR (else /tmp), removed at the end. Not run by CI.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/save/BenchSaveHost.h"
#include "bench/storage/BoardEvent.h"
#include "shell/MyException.h"
#include "storage/RecoveryJournal.h"
#include "storage/WaveSaver.h"
#include "storage/WrkFile.h"

namespace {

namespace fs = std::filesystem;

const WAVEFORMATEX kCd = MakePcmFormat(44100, 16, 2);

DWORD Blocks() {
    const char* pszMinutes = std::getenv("VX_BENCH_MINUTES");
    const int nMinutes = pszMinutes != nullptr ? std::max(1, std::atoi(pszMinutes)) : 60;
    return static_cast<DWORD>(nMinutes) * 600;  // 0.1 s each
}

// Block n (0: the start) at its time, 0.1 s of a tone with some noise.
std::vector<BYTE> MakeEvent(DWORD nBlock, DWORD nLast) {
    const DWORD nBytes = nBlock != 0 ? kCd.nAvgBytesPerSec / 10 : 0;
    std::vector<BYTE> bytes = MakeBoardEvent(kCd, nBlock, nLast, 1000 + 100 * nBlock, nBytes);
    unsigned x = nBlock * 2654435761u;
    for (DWORD i = 0; i + 1 < nBytes; i += 2) {
        x = x * 1664525u + 1013904223u;
        const auto v = static_cast<std::int16_t>(((i / 4) % 200) * 100 - 10000 + static_cast<int>(x >> 24));
        std::memcpy(bytes.data() + sizeof(CBH) + i, &v, 2);
    }
    return bytes;
}

// Feeds the whole recording into wf with its time from clock.
void Record(WrkFile& wf, CSetTickSource& clock, DWORD nBlocks) {
    for (DWORD n = 0; n <= nBlocks; ++n) {
        const std::vector<BYTE> ev = MakeEvent(n, nBlocks);
        clock.SetTickCount(1000 + 100 * n);
        wf.WriteEvent(reinterpret_cast<const CBH*>(ev.data()));
    }
}

struct Setup {
    std::string folder;  // holds dead/, tmp/, out/
    ULONGLONG ullSoundBytes = 0;

    Setup() {
        const char* pszTmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(pszTmp != nullptr && *pszTmp != '\0' ? pszTmp : "/tmp") + "/vx-recovery-bench-XXXXXX";
        folder = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp/vx-recovery-bench";
        for (const char* pszSub : {"/dead", "/tmp", "/out"}) fs::create_directories(folder + pszSub);
        ullSoundBytes = static_cast<ULONGLONG>(Blocks()) * (kCd.nAvgBytesPerSec / 10);
        // The killed recording, made once by a child that dies in it; the
        // fork comes before this process starts any thread.
        const pid_t pid = ::fork();
        if (pid == 0) {
            CSetTickSource clock;
            auto* pWf = new WrkFile;
            pWf->SetTickSource(&clock);
            pWf->SetRequestedFormat(kCd);
            pWf->OpenWorkFiles(folder + "/dead");
            auto* pRecovery = new CRecoveryJournal;
            pRecovery->Open(folder + "/dead", pWf->GetFilePath(), pWf->GetIntermPath());
            pWf->SetRecoveryJournal(pRecovery);
            pWf->ResetRecording();
            Record(*pWf, clock, Blocks());
            ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int nStatus = 0;
        if (pid > 0) ::waitpid(pid, &nStatus, 0);
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

void BM_RecoverKilledRecording(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& item : fs::directory_iterator(s.folder + "/dead")) {
            fs::copy_file(item.path(), s.folder + "/tmp/" + item.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        }
        ::sync();
        state.ResumeTiming();
        const std::vector<RecoveredRecording> recovered = RecoverDeadRecordings(s.folder + "/tmp", s.folder + "/out");
        state.PauseTiming();
        if (recovered.size() != 1) state.SkipWithError("nothing recovered");
        for (const auto& item : fs::directory_iterator(s.folder + "/out")) fs::remove(item.path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(s.ullSoundBytes) * state.iterations());
}
BENCHMARK(BM_RecoverKilledRecording)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SaveRecording(benchmark::State& state) {
    Setup& s = TheSetup();
    CSetTickSource clock;
    WrkFile wf;
    wf.SetTickSource(&clock);
    wf.SetRequestedFormat(kCd);
    wf.OpenWorkFiles(s.folder + "/tmp");
    Record(wf, clock, Blocks());
    wf.FinishRecording();
    wf.SetDstFormat(kCd);
    wf.SetConvert(TRUE);
    for (auto _ : state) {
        SaveRequest req;
        req.path = s.folder + "/out/saved.wav";
        req.nWorkers = DefaultSaveWorkers();
        CBenchSaveHost host;
        if (!SaveWaveFile(wf, req, host)) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(s.ullSoundBytes) * state.iterations());
}
BENCHMARK(BM_SaveRecording)
    ->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
