#!/usr/bin/env bash
# A display that never answers: the program tries it for a few seconds, says
# so, and goes on without a window (here: no job, so it ends with status 2),
# never hanging and never failing silently.
#   unreachable_display_test.sh VOCARYX
set -euo pipefail
vocaryx=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
start=$(date +%s)
# No X server has this number; GDK is kept to X so that a desktop's own
# Wayland session is not found instead.
env -u WAYLAND_DISPLAY -u VOCARYX_HEADLESS VOCARYX_HOME="$home" TMPDIR="$home" DISPLAY=:65431 GDK_BACKEND=x11 \
    timeout -k 5 30 "$vocaryx" 2>"$home/err" </dev/null || status=$?
took=$(( $(date +%s) - start ))
fail() { echo "FAIL: $*"; cat "$home/err"; exit 1; }
[ "$status" -eq 2 ] || fail "exit status $status, expected 2"
grep -q "the display :65431 could not be opened" "$home/err" || fail "the display's failure is not said"
grep -q "needs a display" "$home/err" || fail "the headless start is not said"
[ "$took" -le 10 ] || fail "took $took s"
echo "ok: status 2 after ${took} s"
