#!/usr/bin/env bash
# The option dialogs' open times in a private X server and D-Bus session:
# dialog_open_times.sh VOCARYX DRIVER REG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../tools/with_display.sh" 240 /usr/bin/python3 "$here/dialog_open_times.py" "$@"
