// vocaryx-launcher between jobs: its CPU time over an idle stretch, scaled to
// an hour. Goal: under 10 ms an hour. The schedule holds a once-job a month
// ahead, a daily job hours ahead and a disabled job; the launcher then only
// wakes for its periodic check. VX_LAUNCHER_IDLE_SECONDS sets the stretch
// (default 125 s: two of the checks); the CPU time is the scheduler's
// nanosecond count over all of the launcher's threads.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "schedule/ScheduleJob.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"

extern char** environ;

namespace {

struct Usage {
    uint64_t nCpuNs = 0;
    uint64_t nSwitches = 0;  // voluntary: the times it woke from a sleep
};

// Summed over the process's threads.
Usage UsageOf(pid_t pid) {
    Usage usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* pDir = ::opendir(tasks.c_str());
    if (pDir == nullptr) return usage;
    while (const dirent* pEntry = ::readdir(pDir)) {
        if (pEntry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + pEntry->d_name;
        uint64_t nNs = 0;
        std::ifstream(task + "/schedstat") >> nNs;
        usage.nCpuNs += nNs;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) usage.nSwitches += std::stoull(line.substr(24));
        }
    }
    ::closedir(pDir);
    return usage;
}

void StoreJob(CRegCache& sched, DWORD nNumber, int nKind, double dStart, bool bEnabled) {
    CScheduleJobHolder holder;
    holder.SetNewDefaults();
    ScheduleJob& job = holder.Job();
    job.nNumber = nNumber;
    job.nKind = nKind;
    job.bEnabled = bEnabled ? 1 : 0;
    job.stStart = SystemTimeOfMoment(dStart);
    holder.BuildJobText();
    sched.Set(JobValueName(nNumber), REG_SZ, 0, job.strText);
}

void BM_LauncherIdleHour(benchmark::State& state) {
    const char* pszSeconds = std::getenv("VX_LAUNCHER_IDLE_SECONDS");
    const int nSeconds = pszSeconds != nullptr && std::atoi(pszSeconds) > 0 ? std::atoi(pszSeconds) : 125;
    char templ[] = "/tmp/vx-launcher-bench-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    ::setenv("VOCARYX_HOME", dir.c_str(), 1);
    {
        CRegCache sched;
        sched.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
        const double dNow = NowMoment();
        StoreJob(sched, 1, kJobOnce, dNow + 30 * kMsPerDay, true);
        StoreJob(sched, 2, kJobDaily, dNow + 6 * 3600000.0, true);
        StoreJob(sched, 3, kJobDaily, dNow + 60000.0, false);
        sched.Flush();
    }

    for (auto _ : state) {
        char* argv[] = {const_cast<char*>(VX_LAUNCHER_PATH), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, VX_LAUNCHER_PATH, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("the launcher does not start");
            break;
        }
        // Its start-up is not idle time.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Usage before = UsageOf(pid);
        std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
        const Usage after = UsageOf(pid);
        const bool bAlive = ::waitpid(pid, nullptr, WNOHANG) == 0;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!bAlive) {
            state.SkipWithError("the launcher ended by itself");
            break;
        }
        const double dScale = 3600.0 / nSeconds;
        state.SetIterationTime(nSeconds);
        state.counters["cpu_ms_per_hour"] = static_cast<double>(after.nCpuNs - before.nCpuNs) / 1e6 * dScale;
        state.counters["wakes_per_hour"] = static_cast<double>(after.nSwitches - before.nSwitches) * dScale;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_LauncherIdleHour)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
