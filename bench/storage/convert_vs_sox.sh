#!/usr/bin/env bash
# Times `vocaryx-wav convert` side by side with sox and ffmpeg on one
# generated 60-minute 44,100 Hz 16-bit stereo file, and `cp` of the larger of
# input and output as the floor. Prints medians of RUNS runs and the ratios
# against the goals. The tool flushes its output to the disk before renaming
# it over OUT, which cp does not: "flush" is the median time of that closing
# fdatasync (timed with strace in runs of their own), and the last column
# compares the time without it. Not run by CI.
#
#   bench/storage/convert_vs_sox.sh [WORKDIR] [RUNS]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-/tmp/vx-convert-bench}
runs=${2:-5}
minutes=${VX_BENCH_MINUTES:-60}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
for tool in sox ffmpeg strace; do
    if ! command -v "$tool" >/dev/null; then
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$tool" >/dev/null
    fi
done

cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF \
    -DVX_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/bench" --target vocaryx-wav -j 2 >/dev/null
vx="$root/build/bench/tools/wav/vocaryx-wav"

mkdir -p "$work"
cd "$work"
if [ ! -f in.wav ] || [ "$(soxi -D in.wav | cut -d. -f1)" != "$((minutes * 60))" ]; then
    echo "Generating a ${minutes}-minute 44,100 Hz 16-bit stereo file..."
    sox -n -r 44100 -b 16 -c 2 in.wav synth "$((minutes * 60))" sine 220 sine 330 gain -9 \
        remix 1 2 pinknoise gain -3 2>/dev/null ||
        sox -n -r 44100 -b 16 -c 2 in.wav synth "$((minutes * 60))" pinknoise gain -6
fi
[ -f in22k8m.wav ] || "$vx" convert in.wav in22k8m.wav --rate 22050 --bits 8 --channels 1

# median_time COMMAND...: median wall-clock seconds of $runs runs.
median_time() {
    local times=()
    for ((i = 0; i < runs; i++)); do
        rm -f out.wav cp.wav
        local t0 t1
        t0=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s.%N)
        times+=("$(echo "$t1 - $t0" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'
}

# median_flush COMMAND...: median seconds of the last fdatasync in $runs runs.
median_flush() {
    local times=()
    for ((i = 0; i < runs; i++)); do
        rm -f out.wav
        times+=("$(strace -f -T -e trace=fdatasync "$@" 2>&1 >/dev/null | sed -n 's/.*<\([0-9.]*\)>$/\1/p' | tail -1)")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'
}

larger() { if [ "$(stat -c %s "$1")" -ge "$(stat -c %s "$2")" ]; then echo "$1"; else echo "$2"; fi; }

printf '%-34s %8s %8s %8s %8s %8s %10s %8s %14s\n' "case" "vx" "flush" "sox" "ffmpeg" "cp" "best/vx" "vx/cp" \
    "(vx-flush)/cp"

run_case() {  # NAME INPUT VX-ARGS -- SOX-EFFECTS -- FFMPEG-ARGS
    local name=$1 input=$2
    shift 2
    local vx_args=() sox_args=() ff_args=()
    while [ "$1" != "--" ]; do vx_args+=("$1"); shift; done
    shift
    while [ "$1" != "--" ]; do sox_args+=("$1"); shift; done
    shift
    ff_args=("$@")
    local t_vx t_flush t_sox t_ff t_cp
    t_vx=$(median_time "$vx" convert "$input" out.wav "${vx_args[@]}")
    t_flush=$(median_flush "$vx" convert "$input" out.wav "${vx_args[@]}")
    "$vx" convert "$input" out.wav "${vx_args[@]}"
    local big
    big=$(larger "$input" out.wav)
    cp "$big" big.copy.wav
    t_sox=$(median_time sox "$input" "${sox_args[@]}")
    t_ff=$(median_time ffmpeg -y -loglevel error -i "$input" "${ff_args[@]}")
    t_cp=$(median_time cp big.copy.wav cp.wav)
    rm -f big.copy.wav
    local best
    best=$(echo "if ($t_sox < $t_ff) $t_sox else $t_ff" | bc -l)
    printf '%-34s %8s %8s %8s %8s %8s %10.2f %8.2f %14.2f\n' "$name" "$t_vx" "$t_flush" "$t_sox" "$t_ff" "$t_cp" \
        "$(echo "$best / $t_vx" | bc -l)" "$(echo "$t_vx / $t_cp" | bc -l)" "$(echo "($t_vx - $t_flush) / $t_cp" | bc -l)"
}

run_case "44.1k/16/2 -> 22.05k/8/1" in.wav --rate 22050 --bits 8 --channels 1 -- \
    -b 8 out.wav channels 1 rate -q 22050 -- -ar 22050 -ac 1 -c:a pcm_u8 out.wav
run_case "44.1k/16/2 -> 8k/16/1" in.wav --rate 8000 --bits 16 --channels 1 -- \
    -b 16 out.wav channels 1 rate -q 8000 -- -ar 8000 -ac 1 -c:a pcm_s16le out.wav
run_case "22.05k/8/1 -> 44.1k/16/2" in22k8m.wav --rate 44100 --bits 16 --channels 2 -- \
    -b 16 out.wav rate -q 44100 channels 2 -- -ar 44100 -ac 2 -c:a pcm_s16le out.wav

# Normalization against sox's gain -n (ffmpeg has no single-pass equivalent).
t_vx=$(median_time "$vx" convert in.wav out.wav --normalize 100)
t_flush=$(median_flush "$vx" convert in.wav out.wav --normalize 100)
t_sox=$(median_time sox in.wav out.wav gain -n)
cp in.wav big.copy.wav
t_cp=$(median_time cp big.copy.wav cp.wav)
rm -f big.copy.wav out.wav cp.wav
printf '%-34s %8s %8s %8s %8s %8s %10.2f %8.2f %14.2f\n' "normalize 100 % (sox gain -n)" "$t_vx" "$t_flush" "$t_sox" \
    "-" "$t_cp" "$(echo "$t_sox / $t_vx" | bc -l)" "$(echo "$t_vx / $t_cp" | bc -l)" \
    "$(echo "($t_vx - $t_flush) / $t_cp" | bc -l)"
echo "Goals: best/vx >= 2 for conversions, >= 3 for normalization; vx/cp <= 3."
