#!/usr/bin/env bash
# with_display.sh SECONDS COMMAND...: runs COMMAND, within SECONDS, in a
# private X server and its own D-Bus session (which brings the
# accessibility bus). The server picks a free display number itself
# (-displayfd), so runs that start at the same moment never share one.
# It never resets (-noreset): a server resets when its last client leaves,
# and drops a connection that arrives meanwhile, which the accessibility
# bus's short visit at start-up made the program's own now and then.
set -euo pipefail
limit=$1
shift
numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$numfile" 2>/dev/null &
xpid=$!
trap 'kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; rm -f "$numfile"' EXIT
for _ in $(seq 200); do
    grep -q . "$numfile" && break
    kill -0 "$xpid" 2>/dev/null || { echo "with_display: the X server did not start" >&2; exit 1; }
    sleep 0.1
done
grep -q . "$numfile" || { echo "with_display: the X server gave no display in 20 s" >&2; exit 1; }
DISPLAY=:$(tr -d '\n' <"$numfile")
export DISPLAY
unset WAYLAND_DISPLAY
timeout -k 10 "$limit" dbus-run-session -- "$@"
