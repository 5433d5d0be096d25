// What a player plays into "Playback through Vocaryx" on each sound server,
// taken by the tests' consumer (which takes blocks as the program does), on
// a private server of its own: PulseAudio (argument 0, the pipe sink) or a
// PipeWire session (argument 1, the driver's own node).
//  - maximum speed: seconds of sound per wall second while paplay plays a
//    noise file of VX_BENCH_PLAY_SECONDS (default 60; 600 for the 10-minute
//    figure) and whether the recording is the file sample for sample;
//  - real time: the CPU of the driver and of the consumer per second of a
//    real-time recording of 10 s of a player, in percent of one core.
// Goals: at least 300 times real time on both servers, exact; driver and
// consumer together at most 0.5 % of a core.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "platform/process/Process.h"
#include "tests/driver/DriverConsumer.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// One private server of either kind, with the driver and its consumer.
class ServerRig {
public:
    explicit ServerRig(bool bPipeWire) {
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

// CPU seconds (user and system) of a process so far.
double CpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double dTicks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) dTicks += std::stod(field);
    }
    return dTicks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double OwnCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_PlayerAtMaximumSpeed(benchmark::State& state) {
    ServerRig rig(state.range(0) == 1);
    if (!rig.IsReady()) {
        state.SkipWithError(rig.Reason().c_str());
        return;
    }
    const char* pszSeconds = std::getenv("VX_BENCH_PLAY_SECONDS");
    const DWORD nSeconds = pszSeconds ? static_cast<DWORD>(std::atoi(pszSeconds)) : 60;
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    // Whole quanta of 1,024 frames.
    const std::string sound = vxtest::NoiseSound(wf, nSeconds * 44100 / 1024 * 1024);
    const std::string path = rig.File("noise.wav");
    vxtest::WriteFileBytes(path, vxtest::WaveFileBytes(wf, sound));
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
        const std::string got = consumer.SoundOf(CBH_OUTPUT);
        nExact += got == sound ? 1 : 0;
        if (got != sound) {
            std::size_t nSame = 0;
            while (nSame < std::min(got.size(), sound.size()) && got[nSame] == sound[nSame]) ++nSame;
            std::fprintf(stderr, "not exact: %zu bytes of %zu, the first difference at frame %zu\n", got.size(),
                         sound.size(), nSame / 4);
        }
        ++nRuns;
    }
    state.counters["x_real_time"] = static_cast<double>(sound.size()) / wf.nAvgBytesPerSec * nRuns / dWall;
    state.counters["exact_runs"] = nExact;
    state.counters["runs"] = nRuns;
}
BENCHMARK(BM_PlayerAtMaximumSpeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RealTimeCpu(benchmark::State& state) {
    ServerRig rig(state.range(0) == 1);
    if (!rig.IsReady()) {
        state.SkipWithError(rig.Reason().c_str());
        return;
    }
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    const std::string sound = vxtest::NoiseSound(wf, 10 * 44100 / 1024 * 1024);
    const std::string path = rig.File("noise.wav");
    vxtest::WriteFileBytes(path, vxtest::WaveFileBytes(wf, sound));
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

}  // namespace
