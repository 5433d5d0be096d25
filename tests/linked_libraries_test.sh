#!/usr/bin/env bash
# The command-line tools and the driver daemon must run on a machine without
# a display or sound libraries: none of them may link GTK, wx, ALSA or
# libpulse. libpipewire is the driver's alone (its own node on a PipeWire
# server); the other lean programs link it neither.
set -euo pipefail
status=0
for program in "$@"; do
    pattern='^lib(gtk|gdk|wx_|asound|pulse)'
    [ "$(basename "$program")" = vocaryx-driver ] || pattern='^lib(gtk|gdk|wx_|asound|pulse|pipewire)'
    found=$(ldd "$program" | awk '{print $1}' | grep -E "$pattern" || true)
    if [ -n "$found" ]; then
        echo "$program links: $found"
        status=1
    fi
done
exit $status
