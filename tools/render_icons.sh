#!/usr/bin/env bash
# Renders the scalable icon into the hicolor PNG sizes kept beside it
# (rsvg-convert, from librsvg2-bin). Run after changing the SVG and commit
# the PNGs with it, so that building needs no renderer.
#   tools/render_icons.sh [OUTDIR]   default: data/icons/hicolor
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
svg=$root/data/icons/hicolor/scalable/apps/org.vocaryx.Vocaryx.svg
out=${1:-$root/data/icons/hicolor}
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$out/${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$out/${size}x${size}/apps/org.vocaryx.Vocaryx.png"
done
