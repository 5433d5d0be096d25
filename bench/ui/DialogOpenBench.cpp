// What the dialogs' controllers cost when their windows open: the schedule
// with 1,000 jobs (and a log of 10,000 entries for their statuses), the log
// window with 10,000 entries, and the log window's change check that its
// timer runs. Runs in a scratch VOCARYX_HOME.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/RegCache.h"
#include "settings/Settings.h"
#include "schedule/Log.h"
#include "schedule/ScheduleJob.h"
#include "ui/LogController.h"
#include "ui/ScheduleDlg.h"

namespace {

constexpr int kJobs = 1000;
constexpr int kEntries = 10000;

// Drops the schedule's written notifications, so the dialog can be opened without any window
// behind it.
class NoObserver final : public IScheduleObserver {
public:
    void OnScheduleWritten() override {}
};

// A fresh state folder with the jobs and the log entries.
class ScratchState {
public:
    // VOCARYX_HOME must be set before any CRegCache opens, so the jobs and the log are written
    // into the scratch folder.
    ScratchState() {
        m_home = std::filesystem::temp_directory_path() / ("vx-bench-" + std::to_string(std::rand()));
        std::filesystem::create_directories(m_home);
        ::setenv("VOCARYX_HOME", m_home.c_str(), 1);
        CRegCache store;
        store.Open(HKEY_CURRENT_USER, kSchedKey, TRUE, FALSE);
        char sz[160];
        for (int i = 0; i < kJobs; ++i) {
            // The hhmmss field comes from i; with i below 1,000 the hour is always 00, and i = 725
            // gives 12 minutes 5 seconds, "001205".
            std::snprintf(sz, sizeof(sz), "E R D %02d%02d%02d Y 235959 0 S,I,O \"\"", i / 3600, i / 60 % 60, i % 60);
            // Jobs are numbered from 1, and LastNumb below records the highest, 1,000.
            store.Set(JobValueName(static_cast<DWORD>(i + 1)), REG_SZ, 0, sz);
        }
        store.Set("LastNumb", REG_DWORD, kJobs, "");
        store.Flush();
        CRegCache log;
        log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
        SYSTEMTIME st{};
        // Every entry carries the same local time, taken once.
        GetLocalTime(&st);
        for (int i = 0; i < kEntries; ++i) {
            // Entry i has number i + 1 and job i % 1000 + 1, so each job gets ten entries; even i
            // is 'R', "Job started", and odd i is 'D', "Job complete". For example, i = 1001 gives
            // entry 1002 for job 2 with 'D'.
            log.Set(LogEntryName(static_cast<DWORD>(i + 1), st, static_cast<DWORD>(i % kJobs + 1), i % 2 ? 'D' : 'R'), REG_SZ, 0,
                    i % 2 ? "Job complete" : "Job started");
        }
        log.Set("LastNumb", REG_DWORD, kEntries, "");
        log.Flush();
    }
    ~ScratchState() {
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }

private:
    std::filesystem::path m_home;
};

// Built on the first call and shared by all three benchmarks; its destruction at exit removes the
// folder.
ScratchState& State() {
    static ScratchState state;
    return state;
}

void BM_ScheduleOpen1000Jobs(benchmark::State& state) {
    // Called before the timed loop, so the first iteration does not pay for building the state.
    State();
    CRegCache settingsKey;
    settingsKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
    NoObserver observer;
    for (auto _ : state) {
        // The dialog is built and opened inside the loop, so each iteration reads all 1,000 jobs
        // and the log again.
        CScheduleDlg dlg(settingsKey, observer, "");
        dlg.Open();
        benchmark::DoNotOptimize(dlg.RowCount());
    }
}
BENCHMARK(BM_ScheduleOpen1000Jobs)->Unit(benchmark::kMillisecond);

void BM_LogOpen10000Entries(benchmark::State& state) {
    State();
    for (auto _ : state) {
        CLogController log;
        log.Open();
        benchmark::DoNotOptimize(log.Lines().size());
    }
}
BENCHMARK(BM_LogOpen10000Entries)->Unit(benchmark::kMillisecond);

void BM_LogChangeCheck(benchmark::State& state) {
    State();
    CLogController log;
    log.Open();
    // Nothing writes the log during the loop, so every call measures the check that finds no
    // change.
    for (auto _ : state) benchmark::DoNotOptimize(log.RefreshIfChanged());
}
BENCHMARK(BM_LogChangeCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
