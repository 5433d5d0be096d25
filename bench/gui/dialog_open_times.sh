#!/usr/bin/env bash
# The option dialogs' open times in a private X server and D-Bus session:
# dialog_open_times.sh VOCARYX DRIVER REG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A random first display number: concurrent runs starting at the same
# free number race for it.
exec timeout -k 10 240 xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1600x1200x24" \
    dbus-run-session -- /usr/bin/python3 "$here/dialog_open_times.py" "$@"
