#!/usr/bin/env bash
# The dialogs test in its own X server and D-Bus session (with the
# accessibility bus): dialogs_test.sh VOCARYX DRIVER REG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../tools/with_display.sh" 150 /usr/bin/python3 "$here/dialogs_test.py" "$@"
