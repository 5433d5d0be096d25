#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. The layers
# are the folders in the order of the top-level CMakeLists.txt (lowest
# first); inside platform/ the core services come before the backends.
# tests/ and bench/ stand above everything. Only platform/wx and gui/ may
# include the toolkit's headers.
set -euo pipefail
cd "$(dirname "$0")/.."

platform_order=(platform/base platform/files platform/named platform/loop platform/process
                platform/registry platform/audio platform/pulse platform/desktop platform/wx)
read -r -a top_order < <(sed -n 's/^foreach(dir \(platform .*\))$/\1/p' CMakeLists.txt)
if [ ${#top_order[@]} -eq 0 ]; then
    echo "check_includes: no layer list found in CMakeLists.txt" >&2
    exit 2
fi

declare -A rank
n=0
for layer in "${platform_order[@]}"; do rank[$layer]=$n; n=$((n + 1)); done
for layer in "${top_order[@]}"; do
    [ "$layer" = platform ] && continue
    rank[$layer]=$n
    n=$((n + 1))
done
rank[tests]=$n
rank[bench]=$n

# layer_of PATH: sets REPLY to the layer that PATH lies in, or to nothing.
layer_of() {
    local path=$1 layer
    case $path in
        platform/*) layer=${path#platform/}; layer=platform/${layer%%/*} ;;
        *) layer=${path%%/*} ;;
    esac
    REPLY=
    [ -n "${rank[$layer]+x}" ] && REPLY=$layer
    return 0
}

status=0
while IFS= read -r file; do
    layer_of "$file"
    own=$REPLY
    [ -z "$own" ] && continue
    while IFS= read -r header; do
        layer_of "$header"
        their=$REPLY
        [ -z "$their" ] && continue
        if [ "${rank[$their]}" -gt "${rank[$own]}" ]; then
            echo "$file includes $header: $their is above $own"
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.h' '*.cpp')

# The toolkit is included by its glue and the window layer only.
while IFS= read -r file; do
    case $file in
        platform/wx/* | gui/*) continue ;;
    esac
    if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(wx|gtk|gdk|atk)/' "$file"; then
        echo "$file includes the toolkit: only platform/wx and gui/ may"
        status=1
    fi
done < <(git ls-files '*.h' '*.cpp')

[ $status -eq 0 ] && echo "check_includes: every include points down or sideways, and only platform/wx and gui/ include the toolkit"
exit $status
