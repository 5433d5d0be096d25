// What the waveform overview costs the main thread while a long recording
// grows: one tick of the renderer's timer (the new blocks' levels taken, the
// view's state set, the changed columns found) an hour into a recording, and
// the whole overview laid out again (a resize, a new span) for an hour and a
// day of levels. The window's own drawing and the level meter are measured
// with the real program by bench/window/window_startup.py.
#include <benchmark/benchmark.h>

#include "storage/LevelSummary.h"
#include "ui/Overview.h"

namespace {

constexpr int kColumns = 1600;  // a wide window on a HiDPI screen

COverview::State Recording(double dLength) {
    COverview::State state;
    state.dLength = dLength;
    state.bRecording = true;
    state.bMarkersShown = true;
    return state;
}

void BM_OverviewTickAnHourIn(benchmark::State& state) {
    CLevelSummary summary;
    double dLength = 3600;
    summary.Extend(dLength, 12000);
    COverview overview;
    overview.SetWidth(kColumns, 6);
    overview.SetState(Recording(dLength));
    overview.TakeLevels(&summary);
    overview.TakeDirty();
    for (auto _ : state) {
        // About 15 ticks a second: 66 ms of new blocks each.
        dLength += 0.066;
        summary.Extend(dLength, 9000);
        overview.TakeLevels(&summary);
        overview.SetState(Recording(dLength));
        benchmark::DoNotOptimize(overview.TakeDirty());
    }
}
BENCHMARK(BM_OverviewTickAnHourIn);

void BM_OverviewLayout(benchmark::State& state) {
    CLevelSummary summary;
    const double dLength = static_cast<double>(state.range(0));
    summary.Extend(dLength, 12000);
    COverview overview;
    overview.SetState(Recording(dLength));
    overview.TakeLevels(&summary);
    int nWidth = kColumns;
    for (auto _ : state) {
        overview.SetWidth(nWidth, 6);  // a new width: every column again
        nWidth = nWidth == kColumns ? kColumns - 1 : kColumns;
        benchmark::DoNotOptimize(overview.TakeDirty());
    }
}
BENCHMARK(BM_OverviewLayout)->Arg(3600)->Arg(86400)->Unit(benchmark::kMicrosecond);

}  // namespace
