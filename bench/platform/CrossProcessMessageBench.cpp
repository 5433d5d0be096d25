// Posted messages between two processes: how long from PostMessage in one to
// the window procedure in the other, and how many posts per second get
// through. The second process is this program started again with --peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/Window.h"

namespace {

constexpr UINT WM_BENCH_PING = WM_USER + 1;   // W: window to answer, L: send time
constexpr UINT WM_BENCH_PONG = WM_USER + 2;   // W: peer's dispatch time, L: send time
constexpr UINT WM_BENCH_FLOOD = WM_USER + 3;  // W: how many, L: window to flood
constexpr UINT WM_BENCH_ITEM = WM_USER + 4;

LPARAM NowNs() {
    // steady_clock is CLOCK_MONOTONIC, the same clock in every process.
    return static_cast<LPARAM>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void PostRetrying(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    while (!PostMessage(hwnd, uMsg, wParam, lParam) && GetLastError() == ERROR_NOT_ENOUGH_QUOTA) {
        std::this_thread::yield();
    }
}

int RunPeer() {
    const HWND hwnd = CreateWindow("vocaryx bench peer", [](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (uMsg == WM_BENCH_PING) {
            PostRetrying(static_cast<HWND>(wParam), WM_BENCH_PONG, static_cast<WPARAM>(NowNs()), lParam);
        } else if (uMsg == WM_BENCH_FLOOD) {
            for (WPARAM i = 0; i < wParam; ++i) PostRetrying(static_cast<HWND>(lParam), WM_BENCH_ITEM, i, 0);
        } else if (uMsg == WM_CLOSE) {
            PostQuitMessage(0);
        }
        return 0;
    });
    if (hwnd == 0) return 1;
    std::printf("%u\n", hwnd);
    std::fflush(stdout);
    return platform::CMessageLoop::ForThisThread().Run();
}

// The peer process for one benchmark run.
class Peer {
public:
    Peer() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::execl("/proc/self/exe", "vx_platform_bench", "--peer", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char szLine[32] = {};
        const ssize_t n = ::read(fds[0], szLine, sizeof szLine - 1);
        ::close(fds[0]);
        if (n > 0) m_hwnd = static_cast<HWND>(std::strtoul(szLine, nullptr, 10));
    }
    ~Peer() {
        if (m_pid > 0) {
            // A clean quit lets the peer remove its endpoint.
            if (!PostMessage(m_hwnd, WM_CLOSE, 0, 0)) ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    HWND Hwnd() const { return m_hwnd; }

private:
    pid_t m_pid = -1;
    HWND m_hwnd = 0;
};

double Percentile(std::vector<double>& samples, double dFraction) {
    if (samples.empty()) return 0;
    const auto n = static_cast<std::size_t>(dFraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n), samples.end());
    return samples[n];
}

// One ping-pong per iteration; both legs are post-to-dispatch samples.
void BM_CrossProcessPostLatency(benchmark::State& state) {
    Peer peer;
    if (peer.Hwnd() == 0) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::vector<double> samples;
    bool bAnswered = false;
    const HWND hwnd = CreateWindow("vocaryx bench", [&](HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (uMsg == WM_BENCH_PONG) {
            const LPARAM nNow = NowNs();
            samples.push_back(static_cast<double>(static_cast<LPARAM>(wParam) - lParam) / 1000.0);
            samples.push_back(static_cast<double>(nNow - static_cast<LPARAM>(wParam)) / 1000.0);
            bAnswered = true;
        }
        return 0;
    });
    auto& loop = platform::CMessageLoop::ForThisThread();
    for (auto _ : state) {
        bAnswered = false;
        PostMessage(peer.Hwnd(), WM_BENCH_PING, hwnd, NowNs());
        MSG msg{};
        while (!bAnswered && loop.GetMessage(msg)) DispatchMessage(&msg);
    }
    DestroyWindow(hwnd);
    state.counters["median_us"] = Percentile(samples, 0.5);
    state.counters["p99_us"] = Percentile(samples, 0.99);
}
BENCHMARK(BM_CrossProcessPostLatency)->Iterations(20000)->UseRealTime();

// The peer posts a burst to us as fast as our queue takes it.
void BM_CrossProcessPostThroughput(benchmark::State& state) {
    Peer peer;
    if (peer.Hwnd() == 0) {
        state.SkipWithError("peer did not start");
        return;
    }
    const auto nBurst = static_cast<WPARAM>(state.range(0));
    WPARAM nGot = 0;
    const HWND hwnd = CreateWindow("vocaryx bench", [&](HWND, UINT uMsg, WPARAM, LPARAM) -> LRESULT {
        if (uMsg == WM_BENCH_ITEM) ++nGot;
        return 0;
    });
    auto& loop = platform::CMessageLoop::ForThisThread();
    for (auto _ : state) {
        nGot = 0;
        PostMessage(peer.Hwnd(), WM_BENCH_FLOOD, nBurst, hwnd);
        MSG msg{};
        while (nGot < nBurst && loop.GetMessage(msg)) DispatchMessage(&msg);
    }
    DestroyWindow(hwnd);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(nBurst));
}
BENCHMARK(BM_CrossProcessPostThroughput)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--peer") return RunPeer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
