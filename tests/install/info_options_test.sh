#!/usr/bin/env bash
# --help and --version of the five programs: status 0, the usage or the
# version on standard output, nothing on standard error, and nothing started
# (no state made in VOCARYX_HOME, no driver left running).
#   info_options_test.sh VERSION PROGRAM...
set -u
version=$1
shift
fail=0
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VOCARYX_HOME=$home VOCARYX_HEADLESS=1

for program in "$@"; do
    name=$(basename "$program")
    for option in --help --version; do
        out=$(timeout 10 "$program" "$option" 2>"$home/err")
        status=$?
        first=$(printf '%s\n' "$out" | head -n 1)
        case $option in
            --help) want='[Uu]sage:*' ;;
            --version) want="$name (Vocaryx) $version" ;;
        esac
        # shellcheck disable=SC2053
        if [ "$status" != 0 ] || [[ $first != $want ]] || [ -s "$home/err" ]; then
            echo "FAIL: $name $option: status $status, first line '$first', stderr '$(cat "$home/err")'"
            fail=1
        fi
    done
    # Taken as the only argument: beside another one it is the program's own.
    if VOCARYX_HOME=$home/other timeout 10 "$program" --version --help >/dev/null 2>&1; then
        echo "FAIL: $name --version --help is accepted"
        fail=1
    fi
done
rm -rf "$home/err" "$home/other"
if [ -n "$(ls -A "$home")" ]; then
    echo "FAIL: a program started: $(ls -A "$home")"
    fail=1
fi
exit $fail
