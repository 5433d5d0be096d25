#!/usr/bin/env bash
# A window test in its own X server and D-Bus session (with the
# accessibility bus): window_test.sh VOCARYX DRIVER REG [MORE...]; the
# script is window_test.py unless VX_GUI_SCRIPT names another here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../tools/with_display.sh" 240 /usr/bin/python3 "$here/${VX_GUI_SCRIPT:-window_test.py}" "$@"
