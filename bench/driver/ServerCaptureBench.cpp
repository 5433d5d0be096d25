// What a player plays into "Playback through Vocaryx" on each sound server,
// taken by the tests' consumer (which takes blocks as the program does), on
// a private server of its own: PulseAudio (argument 0, the pipe sink) or a
// PipeWire session (argument 1, the driver's own node).
//  - maximum speed: seconds of sound per wall second while paplay plays a
//    noise file of VX_BENCH_PLAY_SECONDS (default 60; 600 for the 10-minute
//    figure) and whether the recording is the file sample for sample;
//  - real time: the CPU of the driver and of the consumer per second of a
//    real-time recording of 10 s of a player, in percent of one core;
//  - a whole job: `vocaryx OUT /Record` at maximum speed ("SaM,O") records
//    what paplay plays and is ended (SIGTERM, which saves) once paplay has
//    exited: seconds of sound per wall second from the player's start to
//    the program's exit with OUT saved, whether OUT is the file sample for
//    sample, and the CPU of the program and the driver per second of a
//    real-time job ("S,O") of 10 s of sound.
// Goals: at least 300 times real time on both servers, exact; driver and
// consumer together at most 0.5 % of a core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "settings/RegCache.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One private server of either kind, with the driver and its consumer.
class ServerRig {
public:
    // bProgram: the program will take the blocks (a job runs), so the rig
    // gives the servers a sound card beside the driver's sink, which the
    // program's start-up requires.
    explicit ServerRig(bool bPipeWire, bool bProgram = false) {
        ::setenv("VOCARYX_HOME", m_dir.File("vx").c_str(), 1);
        if (bPipeWire) {
            m_pPipeWire = std::make_unique<vxtest::CPipeWireSession>(m_dir.File("pw"));
            if (!m_pPipeWire->Running()) {
                m_reason = m_pPipeWire->Reason();
                return;
            }
        } else {
            m_pPulse = std::make_unique<vxtest::CPulseServer>(m_dir.File("pa"));
            if (!m_pPulse->Running()) {
                m_reason = m_pPulse->Reason();
                return;
            }
        }
        if (bProgram) {
            int nExit = -1;
            std::string errorText;
            platform::RunProcess({"pactl", "load-module", "module-null-sink", "sink_name=card"}, 5000, nExit, nullptr,
                                 nullptr, errorText);
        }
        m_pDriver = std::make_unique<vxtest::DriverProcess>(
            std::vector<std::string>{"--source", "pulse", "--capture", "none", "--listen", "none"},
            m_dir.File("driver.err"));
        m_pConsumer = std::make_unique<vxtest::CDriverConsumer>();
        if (!m_pConsumer->ConnectDriver(20000)) {
            m_reason = "the driver did not start: " + m_pDriver->Errors();
            return;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_sink.empty() && Clock::now() < deadline) {
            std::string sinks;
            int nExit = -1;
            std::string errorText;
            platform::RunProcess({"pactl", "list", "short", "sinks"}, 5000, nExit, &sinks, nullptr, errorText);
            std::istringstream lines(sinks);
            for (std::string line; std::getline(lines, line);) {
                std::istringstream fields(line);
                std::string index, name;
                fields >> index >> name;
                if (name.rfind("vocaryx_playback.", 0) == 0) m_sink = name;
            }
            if (m_sink.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_sink.empty()) m_reason = "no driver sink: " + m_pDriver->Errors();
    }
    ~ServerRig() {
        if (std::getenv("VX_BENCH_DRIVER_ERRORS") && m_pDriver) std::fprintf(stderr, "%s", m_pDriver->Errors().c_str());
        m_pConsumer.reset();
        m_pDriver.reset();
        m_pPipeWire.reset();
        m_pPulse.reset();
    }
    const std::string& Reason() const { return m_reason; }
    bool IsReady() const { return m_reason.empty(); }
    vxtest::CDriverConsumer& Consumer() { return *m_pConsumer; }
    pid_t DriverPid() const { return m_pDriver->Pid(); }
    const std::string& Sink() const { return m_sink; }
    std::string File(const char* pszName) const { return m_dir.File(pszName); }
    const std::string& Folder() const { return m_dir.Path(); }

    // Plays path with paplay while the consumer takes blocks; the player's
    // wall seconds, or -1.
    double Play(const std::string& path) {
        std::atomic<int> nExit{-2};
        const auto start = Clock::now();
        std::thread player([&] {
            int n = -1;
            std::string errorText;
            nExit = platform::RunProcess({"paplay", "-d", m_sink, path}, 1200000, n, nullptr, nullptr, errorText) ? n
                                                                                                                : -1;
        });
        m_pConsumer->PumpUntil([&] { return nExit != -2; }, 1300000);
        const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        player.join();
        return nExit == 0 ? dSeconds : -1;
    }

private:
    vxtest::TempDir m_dir;
    std::unique_ptr<vxtest::CPulseServer> m_pPulse;
    std::unique_ptr<vxtest::CPipeWireSession> m_pPipeWire;
    std::unique_ptr<vxtest::DriverProcess> m_pDriver;
    std::unique_ptr<vxtest::CDriverConsumer> m_pConsumer;
    std::string m_sink;
    std::string m_reason;
};

// CPU seconds of a process so far, summed over its threads from the
// scheduler's own count (/proc/PID/task/TID/schedstat, nanoseconds on the
// CPU). The user and system times of /proc/PID/stat are sampled at the tick
// (10 ms): a process that runs for a fraction of a millisecond ten times a
// second is charged a whole tick whenever the tick finds it running, which
// made the same 10-s job read anything from 0.8 % to 1.8 %.
double CpuSecondsOf(pid_t pid) {
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    double dSeconds = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(taskDir, ec)) {
        std::ifstream stat(entry.path() / "schedstat");
        unsigned long long nNs = 0;
        if (stat >> nNs) dSeconds += static_cast<double>(nNs) / 1e9;
    }
    return dSeconds;
}

double OwnCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Noise of nSeconds (whole quanta of 1,024 frames; VX_BENCH_PLAY_SECONDS
// when nSeconds is 0, default 60) written to the rig's noise.wav.
std::string WriteNoise(const ServerRig& rig, DWORD nSeconds, std::string* pPath) {
    if (nSeconds == 0) {
        const char* pszSeconds = std::getenv("VX_BENCH_PLAY_SECONDS");
        nSeconds = pszSeconds ? static_cast<DWORD>(std::atoi(pszSeconds)) : 60;
    }
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    std::string sound = vxtest::NoiseSound(wf, nSeconds * 44100 / 1024 * 1024);
    *pPath = rig.File("noise.wav");
    vxtest::WriteFileBytes(*pPath, vxtest::WaveFileBytes(wf, sound));
    return sound;
}

// A rig that is ready and its noise file, or the benchmark skipped.
bool Prepare(benchmark::State& state, const ServerRig& rig, DWORD nSeconds, std::string* pPath, std::string* pSound) {
    if (!rig.IsReady()) {
        state.SkipWithError(rig.Reason().c_str());
        return false;
    }
    *pSound = WriteNoise(rig, nSeconds, pPath);
    return true;
}

// Whether got is the sound; says where it differs when not.
bool SameSound(const std::string& got, const std::string& sound) {
    if (got == sound) return true;
    std::size_t nSame = 0;
    while (nSame < std::min(got.size(), sound.size()) && got[nSame] == sound[nSame]) ++nSame;
    std::fprintf(stderr, "not exact: %zu bytes of %zu, the first difference at frame %zu\n", got.size(), sound.size(),
                 nSame / 4);
    return false;
}

void BM_PlayerAtMaximumSpeed(benchmark::State& state) {
    ServerRig rig(state.range(0) == 1);
    std::string path, sound;
    if (!Prepare(state, rig, 0, &path, &sound)) return;
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    auto& consumer = rig.Consumer();
    double dWall = 0;
    int nExact = 0, nRuns = 0;
    for (auto _ : state) {
        consumer.Blocks().clear();
        consumer.Request(1, 0, AcceleratedMode(0));
        const double dSeconds = rig.Play(path);
        consumer.EndRequest(5000);
        if (dSeconds < 0) {
            state.SkipWithError("paplay failed");
            return;
        }
        dWall += dSeconds;
        nExact += SameSound(consumer.SoundOf(CBH_OUTPUT), sound) ? 1 : 0;
        ++nRuns;
    }
    state.counters["x_real_time"] = static_cast<double>(sound.size()) / wf.nAvgBytesPerSec * nRuns / dWall;
    state.counters["exact_runs"] = nExact;
    state.counters["runs"] = nRuns;
}
BENCHMARK(BM_PlayerAtMaximumSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RealTimeCpu(benchmark::State& state) {
    ServerRig rig(state.range(0) == 1);
    std::string path, sound;
    if (!Prepare(state, rig, 10, &path, &sound)) return;
    auto& consumer = rig.Consumer();
    double dDriver = 0, dConsumer = 0, dWall = 0;
    for (auto _ : state) {
        consumer.Blocks().clear();
        const double dDriverStart = CpuSecondsOf(rig.DriverPid());
        const double dOwnStart = OwnCpuSeconds();
        consumer.Request(1, 0, kModeRealTime);
        const double dSeconds = rig.Play(path);
        consumer.EndRequest(5000);
        dDriver += CpuSecondsOf(rig.DriverPid()) - dDriverStart;
        dConsumer += OwnCpuSeconds() - dOwnStart;
        dWall += dSeconds;
    }
    state.counters["driver_cpu_pct"] = 100 * dDriver / dWall;
    state.counters["consumer_cpu_pct"] = 100 * dConsumer / dWall;
}
BENCHMARK(BM_RealTimeCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The program as a headless job, its standard error in the rig's folder.
class ProgramJob {
public:
    ProgramJob(const std::vector<std::string>& args, const std::string& folder) {
        std::vector<std::string> argv{VX_VOCARYX_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** p = environ; *p; ++p) {
            if (std::strncmp(*p, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env.emplace_back(*p);
        }
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
        env.emplace_back("VOCARYX_HEADLESS=1");
        env.emplace_back("GSETTINGS_BACKEND=memory");
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        m_errorFile = folder + "/vocaryx.err";
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            const int fd = ::open(m_errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 2);
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
    }
    ~ProgramJob() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    std::string Errors() const { return vxtest::ReadFileBytes(m_errorFile); }
    // The exit status, or -1; the process is gone afterwards.
    int Wait() {
        int nStatus = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &nStatus, 0) != m_pid) return -1;
        m_pid = -1;
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_errorFile;
};

void SetRecordingParams(const std::string& text) {
    CRegCache key;
    key.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx", TRUE, FALSE);
    key.Set("RcdSrcParm", REG_SZ, 0, text);
    key.Flush();
}

// The sound of a saved WAVE file with its 44-byte header.
std::string SavedSound(const std::string& path) {
    const std::string bytes = vxtest::ReadFileBytes(path);
    return bytes.size() >= 44 ? bytes.substr(44) : std::string();
}

// One job: the program started, paplay played once the request stood, the
// job ended by SIGTERM after paplay. The wall seconds from the player's
// start to the program's exit, or -1 with the reason in *pError.
// *pSteadyCpu: CPU per second from 2 s after the player's start to its
// end, without the program's own start-up that runs on after the request.
double RunJob(ServerRig& rig, const std::string& path, const std::string& out, DWORD dwMode, double* pCpu,
              double* pDriverCpu, double* pSteadyCpu, std::string* pError) {
    ProgramJob job({out, "/Record", "/T:3600"}, rig.Folder());
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        const SharedRecord record = rig.Consumer().Snapshot();
        if (record.wRecOutput == 1 && record.dwMode == dwMode) break;
        if (Clock::now() > deadline) {
            *pError = "the job did not start its recording (request " + std::to_string(record.wRecOutput) + "/" +
                      std::to_string(record.dwMode) + ", program " +
                      (::waitpid(job.Pid(), nullptr, WNOHANG) == 0 ? "running" : "ended") + "): " + job.Errors();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double dDriverStart = CpuSecondsOf(rig.DriverPid());
    const double dCpuStart = CpuSecondsOf(job.Pid()) + dDriverStart;
    const auto start = Clock::now();
    double dSteadyStart = 0;
    Clock::time_point steadyStart{};
    std::thread steady;
    if (pCpu) {
        steady = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            steadyStart = Clock::now();
            dSteadyStart = CpuSecondsOf(job.Pid()) + CpuSecondsOf(rig.DriverPid());
        });
    }
    int nExit = -1;
    std::string errorText, playerErrors;
    const bool bPlayed = platform::RunProcess({"paplay", "-d", rig.Sink(), path}, 1200000, nExit, nullptr,
                                              &playerErrors, errorText) &&
                         nExit == 0;
    if (steady.joinable()) steady.join();
    if (!bPlayed) {
        *pError = "paplay failed (" + std::to_string(nExit) + "): " + errorText + playerErrors;
        return -1;
    }
    if (pCpu) {
        const double dDriver = CpuSecondsOf(rig.DriverPid());
        const double dNow = CpuSecondsOf(job.Pid()) + dDriver;
        *pCpu = dNow - dCpuStart;
        *pDriverCpu = dDriver - dDriverStart;
        *pSteadyCpu = (dNow - dSteadyStart) / std::chrono::duration<double>(Clock::now() - steadyStart).count();
    }
    // VX_BENCH_STOP_DELAY_MS: a pause between the player's exit and the
    // stop, to tell a late tail from a lost one.
    if (const char* pszDelay = std::getenv("VX_BENCH_STOP_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(pszDelay)));
    ::kill(job.Pid(), SIGTERM);
    if (job.Wait() != 0) {
        *pError = "the job failed: " + job.Errors();
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RecordJobAtMaximumSpeed(benchmark::State& state) {
    ServerRig rig(state.range(0) == 1, true);
    std::string path, sound;
    if (!Prepare(state, rig, 0, &path, &sound)) return;
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    SetRecordingParams("SaM,O");
    double dWall = 0;
    int nExact = 0, nRuns = 0;
    for (auto _ : state) {
        const std::string out = rig.File("out.wav");
        std::string error;
        const double dSeconds = RunJob(rig, path, out, AcceleratedMode(0), nullptr, nullptr, nullptr, &error);
        if (dSeconds < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        dWall += dSeconds;
        nExact += SameSound(SavedSound(out), sound) ? 1 : 0;
        std::remove(out.c_str());
        ++nRuns;
    }
    state.counters["x_real_time"] = static_cast<double>(sound.size()) / wf.nAvgBytesPerSec * nRuns / dWall;
    state.counters["exact_runs"] = nExact;
    state.counters["runs"] = nRuns;
}
BENCHMARK(BM_RecordJobAtMaximumSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RecordJobRealTimeCpu(benchmark::State& state) {
    ServerRig rig(state.range(0) == 1, true);
    std::string path, sound;
    if (!Prepare(state, rig, 10, &path, &sound)) return;
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    SetRecordingParams("S,O");
    double dCpu = 0, dDriverCpu = 0, dSteadyCpu = 0, dSound = 0;
    int nRuns = 0;
    for (auto _ : state) {
        double dRunCpu = 0, dRunDriverCpu = 0, dRunSteadyCpu = 0;
        std::string error;
        if (RunJob(rig, path, rig.File("out.wav"), kModeRealTime, &dRunCpu, &dRunDriverCpu, &dRunSteadyCpu, &error) <
            0) {
            state.SkipWithError(error.c_str());
            return;
        }
        dCpu += dRunCpu;
        dDriverCpu += dRunDriverCpu;
        dSteadyCpu += dRunSteadyCpu;
        ++nRuns;
        dSound += static_cast<double>(sound.size()) / wf.nAvgBytesPerSec;
    }
    state.counters["program_and_driver_cpu_pct"] = 100 * dCpu / dSound;
    state.counters["driver_cpu_pct"] = 100 * dDriverCpu / dSound;
    state.counters["steady_cpu_pct"] = nRuns > 0 ? 100 * dSteadyCpu / nRuns : 0;
}
BENCHMARK(BM_RecordJobRealTimeCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
