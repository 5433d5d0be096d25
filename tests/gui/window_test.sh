#!/usr/bin/env bash
# The window test in its own X server and D-Bus session (with the
# accessibility bus): window_test.sh VOCARYX DRIVER REG [SCREENSHOT].
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec timeout -k 10 240 xvfb-run -a -s "-screen 0 1600x1200x24" \
    dbus-run-session -- /usr/bin/python3 "$here/window_test.py" "$@"
