#!/usr/bin/env bash
# Playback through the engine for ten minutes while two compiler jobs keep
# the machine busy; counts the gaps at the sound server's sink (see
# EngineUnderruns in EngineBench.cpp). Run by hand, not in CI:
#
#   bench/audio/underrun_check.sh [BENCH_BINARY [SECONDS]]
#
# BENCH_BINARY defaults to the benchmark build of tools/dev.sh bench.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench=${1:-$root/build/bench/bench/audio/vx_audio_bench}
seconds=${2:-600}
[ -x "$bench" ] || { echo "underrun_check: no benchmark at $bench (tools/dev.sh bench builds it)" >&2; exit 2; }

# One compiler job: the engine compiled again and again, optimised.
compile_loop() {
    while :; do
        g++ -std=c++20 -O2 -I"$root" -c "$root/audio/AudioEngine.cpp" -o /dev/null 2>/dev/null || true
    done
}
compile_loop & load1=$!
compile_loop & load2=$!
trap 'kill "$load1" "$load2" 2>/dev/null; wait "$load1" "$load2" 2>/dev/null || true' EXIT

echo "underrun_check: ${seconds} s of playback beside two compiler jobs (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
VX_UNDERRUN_SECONDS=$seconds "$bench" --benchmark_filter='^EngineUnderruns/' --benchmark_counters_tabular=true
echo "underrun_check: load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
