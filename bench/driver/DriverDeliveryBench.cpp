// The driver daemon as a real process feeding a consumer that takes blocks
// as the program does (semaphore, unlink, code 6):
//  - maximum speed: MB/s and times real time of 44.1 kHz 16-bit stereo;
//  - real time: from the moment a block's sound was complete to its
//    take-over, median and 99th percentile in ms. A played-sound block's T is
//    when its sound began, so its length is added.
// Each run gets its own VOCARYX_HOME.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contract/SharedRecord.h"
#include "platform/base/Clock.h"
#include "platform/process/Process.h"
#include "tests/driver/DriverConsumer.h"

namespace {

// A driver of its own in a fresh home, ended with the scope.
class BenchDriver {
public:
    explicit BenchDriver(const std::vector<std::string>& args) {
        char pattern[] = "/tmp/vxbench-driver-XXXXXX";
        m_home = ::mkdtemp(pattern) ? pattern : "/tmp";
        ::setenv("VOCARYX_HOME", m_home.c_str(), 1);
        std::vector<std::string> argv{VX_DRIVER_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string errorText;
        m_bStarted = m_process.Start(argv, false, errorText);
        m_pConsumer = std::make_unique<vxtest::CDriverConsumer>();
        m_bConnected = m_bStarted && m_pConsumer->ConnectDriver(20000);
    }
    ~BenchDriver() {
        m_pConsumer.reset();
        m_process.Stop(10000);
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }
    bool IsReady() const { return m_bConnected; }
    vxtest::CDriverConsumer& Consumer() { return *m_pConsumer; }

private:
    std::string m_home;
    platform::CChildProcess m_process;
    bool m_bStarted = false;
    bool m_bConnected = false;
    std::unique_ptr<vxtest::CDriverConsumer> m_pConsumer;
};

constexpr double kBytesPerSecond = 44100.0 * 4;

void BM_MaximumSpeedDelivery(benchmark::State& state) {
    BenchDriver driver({"--source", "tone", "--capture", "none"});
    if (!driver.IsReady()) {
        state.SkipWithError("the driver did not start");
        return;
    }
    auto& consumer = driver.Consumer();
    unsigned long long nBytes = 0;
    std::vector<BYTE> sink(64 * 1024);
    consumer.SetBlockHandler([&](const CBH& head, const BYTE* pData) {
        // Stand-in for the work file: the sound is read once.
        std::memcpy(sink.data(), pData, std::min<std::size_t>(head.DL, sink.size()));
        nBytes += head.DL;
    });
    consumer.Request(1, 0, AcceleratedMode(0));
    // Warm up until the stream flows.
    consumer.PumpUntil([&] { return nBytes > 0; }, 10000);
    double dSeconds = 0;
    unsigned long long nTotal = 0;
    for (auto _ : state) {
        const unsigned long long nStart = nBytes;
        const auto start = std::chrono::steady_clock::now();
        consumer.PumpUntil([&] { return nBytes - nStart >= 60 * kBytesPerSecond; }, 60000);
        dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        nTotal += nBytes - nStart;
    }
    consumer.StopRequest();
    state.counters["MB_per_s"] = nTotal / dSeconds / 1e6;
    state.counters["x_real_time"] = nTotal / kBytesPerSecond / dSeconds;
    state.counters["lost_s"] = consumer.Snapshot().fLostSeconds;
}
BENCHMARK(BM_MaximumSpeedDelivery)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_RealTimeLatency(benchmark::State& state) {
    BenchDriver driver({"--source", "tone", "--capture", "none"});
    if (!driver.IsReady()) {
        state.SkipWithError("the driver did not start");
        return;
    }
    auto& consumer = driver.Consumer();
    std::vector<long> latencies;
    latencies.reserve(10000);
    consumer.SetBlockHandler([&](const CBH& head, const BYTE*) {
        if (head.DL == 0 || head.F.nAvgBytesPerSec == 0) return;
        const auto nLengthMs = static_cast<DWORD>(1000ull * head.DL / head.F.nAvgBytesPerSec);
        const DWORD dwComplete = (head.E & CBH_KIND_MASK) == CBH_OUTPUT ? head.T + nLengthMs : head.T;
        latencies.push_back(static_cast<long>(GetTickCount() - dwComplete));
    });
    consumer.Request(1, 0, kModeRealTime);
    for (auto _ : state) {
        const std::size_t nStart = latencies.size();
        consumer.PumpUntil([&] { return latencies.size() >= nStart + static_cast<std::size_t>(state.range(0)); },
                           static_cast<int>(state.range(0)) * 200 + 10000);
    }
    consumer.StopRequest();
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    state.counters["blocks"] = static_cast<double>(latencies.size());
    state.counters["median_ms"] = static_cast<double>(latencies[latencies.size() / 2]);
    state.counters["p99_ms"] = static_cast<double>(latencies[latencies.size() * 99 / 100]);
    state.counters["max_ms"] = static_cast<double>(latencies.back());
    state.counters["lost_s"] = consumer.Snapshot().fLostSeconds;
}
// 300 blocks: 30 seconds of sound.
BENCHMARK(BM_RealTimeLatency)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
