// `vocaryx OUT /Record /T:1` with the driver daemon in file mode: the wall
// time from starting the process to its exit with OUT saved (start-up, a
// second of sound, saving, shutdown). Goal: under 1.3 s, median of 10.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Runs argv to its end; its exit status, or -1.
int RunToEnd(std::vector<std::string> argv) {
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) return -1;
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// A second of a 441 Hz tone, 44.1 kHz 16-bit stereo.
void WriteToneFile(const std::string& path) {
    const uint32_t nFrames = 44100, nData = nFrames * 4;
    std::string bytes = "RIFF";
    auto put32 = [&bytes](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&bytes](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    put32(36 + nData);
    bytes += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    bytes += "data";
    put32(nData);
    for (uint32_t i = 0; i < nFrames; ++i) {
        const auto n = static_cast<int16_t>(std::lround(16384 * std::sin(2 * 3.14159265358979 * i / 100.0)));
        put16(static_cast<uint16_t>(n));
        put16(static_cast<uint16_t>(n));
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// The programs built beside the benchmark, or others to compare with
// (VX_BENCH_VOCARYX, VX_BENCH_DRIVER: another build's vocaryx and driver).
std::string ProgramPath(const char* pszVariable, const char* pszBuilt) {
    const char* psz = std::getenv(pszVariable);
    return psz != nullptr && *psz != '\0' ? psz : pszBuilt;
}

void BM_RecordOneSecondJob(benchmark::State& state) {
    const std::string vocaryx = ProgramPath("VX_BENCH_VOCARYX", VX_VOCARYX_PATH);
    const std::string driver = ProgramPath("VX_BENCH_DRIVER", VX_DRIVER_PATH);
    char templ[] = "/tmp/vx-jobs-bench-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    ::setenv("VOCARYX_HOME", dir.c_str(), 1);
    ::setenv("VOCARYX_HEADLESS", "1", 1);
    const std::string tone = dir + "/tone.wav";
    const std::string out = dir + "/out.wav";
    WriteToneFile(tone);

    std::vector<std::string> driverArgs{driver, "--source", "file:" + tone, "--capture", "none"};
    std::vector<char*> cargv;
    for (std::string& a : driverArgs) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t driverPid = -1;
    if (::posix_spawn(&driverPid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) {
        state.SkipWithError("the driver does not start");
        return;
    }
    for (int i = 0; i < 100 && RunToEnd({driver, "status"}) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    for (auto _ : state) {
        std::filesystem::remove(out);
        const auto start = std::chrono::steady_clock::now();
        const int nExit = RunToEnd({vocaryx, out, "/Record", "/T:1"});
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (nExit != 0 || !std::filesystem::exists(out)) {
            state.SkipWithError("the job failed");
            break;
        }
    }

    RunToEnd({driver, "stop"});
    ::waitpid(driverPid, nullptr, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_RecordOneSecondJob)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
