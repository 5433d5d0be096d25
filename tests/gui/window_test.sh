#!/usr/bin/env bash
# The window test in its own X server and D-Bus session (with the
# accessibility bus): window_test.sh VOCARYX DRIVER REG [SCREENSHOT].
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../tools/with_display.sh" 240 /usr/bin/python3 "$here/window_test.py" "$@"
