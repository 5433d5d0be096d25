#!/usr/bin/env bash
# Sets up, builds and runs Vocaryx on Debian 12.
#
#   tools/dev.sh run [ARGS...]   install what is missing, build, run vocaryx ARGS
#   tools/dev.sh test            install what is missing, build, run every test
#   tools/dev.sh sanitize        the same suite under AddressSanitizer and UBSan
#   tools/dev.sh tsan            the threaded tests under ThreadSanitizer
#   tools/dev.sh bench           build and run the benchmarks
#   tools/dev.sh fuzz [SECONDS]  fuzz the WAVE header reader and the driver
#                                channel's record walk with clang (60 s, split)
#   tools/dev.sh package         build the Debian package and run lintian,
#                                install into a DESTDIR and a temporary HOME
#                                and check both (tools/install_check.sh)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev libasound2-dev libpulse-dev libwxgtk3.2-dev
    sox libsox-fmt-pulse pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
    libglib2.0-dev gsettings-desktop-schemas ccache libgtk-3-dev python3
    libpipewire-0.3-dev pipewire pipewire-bin wireplumber pipewire-pulse dbus-daemon dbus-bin
    xvfb xauth dbus dbus-x11 at-spi2-core python3-pyatspi xdotool imagemagick
    debhelper dpkg-dev lintian desktop-file-utils appstream systemd man-db librsvg2-bin git
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

# build DIR [cmake options...] [-- targets...]
build() {
    local dir=$1 options=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    local targets=("$@")
    # ccache, when there, shares objects between builds and checkouts: paths
    # are taken relative to the checkout, so two checkouts hit the same cache.
    if command -v ccache >/dev/null; then
        options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
        export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    fi
    cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
    cmake --build "$dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
}

run_tests() {  # run_tests DIR [ctest options...]
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@")
}

command=${1:-}
shift || true
case "$command" in
    run)
        install_missing
        build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF
        bin="$root/build/release"
        # A driver to record through. Its default source is the sound
        # server's "Playback through Vocaryx" where a server answers, else a
        # tone of its own. It keeps running for the next runs; its first start
        # makes its devices the preferred ones where none are chosen yet.
        if ! "$bin/driver/vocaryx-driver" status >/dev/null 2>&1; then
            log="${TMPDIR:-/tmp}/vocaryx-driver.log"
            setsid "$bin/driver/vocaryx-driver" </dev/null >"$log" 2>&1 &
            for _ in $(seq 100); do
                "$bin/driver/vocaryx-driver" status >/dev/null 2>&1 && break
                sleep 0.1
            done
            echo "vocaryx-driver runs (messages in $log); end it with: $bin/driver/vocaryx-driver stop"
        fi
        exec "$bin/gui/vocaryx" "$@"
        ;;
    test)
        install_missing
        build "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
        run_tests "$root/build/test"
        ;;
    sanitize)
        install_missing
        build "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=address,undefined
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$root/build/asan"
        ;;
    tsan)
        install_missing
        # Only the threaded suites run here.
        build "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=thread -- vx_threaded_tests
        TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan.supp" \
            run_tests "$root/build/tsan" -L threaded
        ;;
    bench)
        install_missing
        build "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=ON
        for b in "$root"/build/bench/bench/*/vx_*_bench; do [ -x "$b" ] && "$b"; done
        # The window's start and the schedule and log windows' opening, each
        # in a private X server and D-Bus session.
        for script in window_startup.py dialogs_open.py; do
            "$root/tools/with_display.sh" 300 /usr/bin/python3 "$root/bench/window/$script" \
                "$root/build/bench/gui/vocaryx" "$root/build/bench/driver/vocaryx-driver" \
                "$root/build/bench/tools/reg/vocaryx-reg"
        done
        ;;
    fuzz)
        install_missing
        cmake -S "$root/tests/fuzz" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_COMPILER=clang++ >/dev/null
        cmake --build "$root/build/fuzz" -j "$jobs"
        half=$(( ${1:-60} / 2 ))
        mkdir -p "$root/build/fuzz/corpus" "$root/build/fuzz/driver-corpus"
        "$root/build/fuzz/vx_wave_header_fuzz" -max_total_time="$half" -max_len=8192 -timeout=10 \
            -print_final_stats=1 "$root/build/fuzz/corpus" "$root/tests/fuzz/seeds"
        "$root/build/fuzz/vx_driver_record_fuzz" -max_total_time="$half" -max_len=16384 -timeout=10 \
            -print_final_stats=1 "$root/build/fuzz/driver-corpus" "$root/tests/fuzz/driver-seeds"
        ;;
    package)
        install_missing
        "$root/tools/install_check.sh"
        ;;
    *)
        sed -n '2,13p' "$0"
        exit 2
        ;;
esac
