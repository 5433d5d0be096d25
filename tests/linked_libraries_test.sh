#!/usr/bin/env bash
# The command-line tools and the driver daemon must run on a machine without
# a display or sound libraries: none of them may link GTK, wx, ALSA or
# libpulse.
set -euo pipefail
status=0
for program in "$@"; do
    found=$(ldd "$program" | awk '{print $1}' | grep -E '^lib(gtk|gdk|wx_|asound|pulse)' || true)
    if [ -n "$found" ]; then
        echo "$program links: $found"
        status=1
    fi
done
exit $status
