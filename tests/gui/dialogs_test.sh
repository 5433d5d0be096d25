#!/usr/bin/env bash
# The dialogs test in its own X server and D-Bus session (with the
# accessibility bus): dialogs_test.sh VOCARYX DRIVER REG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec timeout -k 10 150 xvfb-run -a -s "-screen 0 1600x1200x24" \
    dbus-run-session -- /usr/bin/python3 "$here/dialogs_test.py" "$@"
