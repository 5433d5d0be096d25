// The registry cache's costs: reading a whole key (one enumeration, linear
// in its values), looking values up in name order, and writing back one
// change among many. Runs in a scratch VOCARYX_HOME.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"
#include "settings/RegCache.h"

namespace {

constexpr const char* kKey = "Software\\Zarvelle\\Vocaryx\\Log_";

// A fresh state folder with a key of nValues log-like values.
class ScratchKey {
public:
    explicit ScratchKey(int nValues) {
        m_home = std::filesystem::temp_directory_path() / ("vx-bench-" + std::to_string(std::rand()));
        std::filesystem::create_directories(m_home);
        ::setenv("VOCARYX_HOME", m_home.c_str(), 1);
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kKey, TRUE, FALSE);
        for (int i = 0; i < nValues; ++i) cache.Set(Name(i), REG_SZ, 0, "entry text of a typical length for the log");
        cache.Set("LastNumb", REG_DWORD, static_cast<DWORD>(nValues), "");
        cache.Flush();
    }
    ~ScratchKey() {
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }
    static std::string Name(int i) {
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%010d_1_2_3_4_5_6_0_E", i);
        return sz;
    }

private:
    std::filesystem::path m_home;
};

void BM_ReloadKey(benchmark::State& state) {
    const int nValues = static_cast<int>(state.range(0));
    ScratchKey key(nValues);
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, TRUE, FALSE);
    for (auto _ : state) cache.Reload();
    state.SetComplexityN(nValues);
    state.SetItemsProcessed(state.iterations() * nValues);
}
BENCHMARK(BM_ReloadKey)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);

void BM_GetInNameOrder(benchmark::State& state) {
    const int nValues = static_cast<int>(state.range(0));
    ScratchKey key(nValues);
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kKey, TRUE, FALSE);
    for (auto _ : state) {
        for (int i = 0; i < nValues; ++i) benchmark::DoNotOptimize(cache.Get(ScratchKey::Name(i)));
    }
    state.SetComplexityN(nValues);
    state.SetItemsProcessed(state.iterations() * nValues);
}
BENCHMARK(BM_GetInNameOrder)->RangeMultiplier(4)->Range(16, 4096)->Complexity(benchmark::oN);

// The log writer's step: locked read, one increment, write-back.
void BM_LockedIncrement(benchmark::State& state) {
    ScratchKey key(static_cast<int>(state.range(0)));
    DWORD dwNumber = 0;
    for (auto _ : state) {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kKey, TRUE, TRUE);
        RegValue value;
        cache.Get("LastNumb", &value);
        dwNumber = value.dwValue + 1;
        cache.Set("LastNumb", REG_DWORD, dwNumber, "");
        cache.Flush();
    }
    benchmark::DoNotOptimize(dwNumber);
}
BENCHMARK(BM_LockedIncrement)->Arg(16)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
