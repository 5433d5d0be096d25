// vocaryx-reg import of one key with many values, the whole file in one
// transaction: the cost per value must stay flat, so that 100,000 values
// take seconds. Each run imports into a fresh database in a scratch
// VOCARYX_HOME.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/Registry.h"
#include "tools/reg/RegTool.h"

namespace {

void BM_ImportValues(benchmark::State& state) {
    const int nValues = static_cast<int>(state.range(0));
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("vx-bench-import-" + std::to_string(std::rand()));
    std::filesystem::create_directories(home);
    ::setenv("VOCARYX_HOME", home.c_str(), 1);
    const std::string file = (home / "big.reg").string();
    {
        std::ofstream out(file);
        out << "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\\Big]\n";
        for (int i = 0; i < nValues; ++i) out << "\"V" << i << "\"=\"value number " << i << "\"\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(RegDatabasePath(HKEY_CURRENT_USER));
        state.ResumeTiming();
        std::ostringstream out, err;
        std::istringstream in;
        if (RunRegTool({"import", file}, out, err, in) != 0) state.SkipWithError(err.str().c_str());
    }
    state.SetItemsProcessed(state.iterations() * nValues);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}
BENCHMARK(BM_ImportValues)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
