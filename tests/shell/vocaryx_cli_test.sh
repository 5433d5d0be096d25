#!/usr/bin/env bash
# The program's command-line behaviour seen from outside: the parsed record
# (VOCARYX_PARSE_ONLY=1), exit status, the headless message box on standard
# error, and the headless program without a job.
set -u
bin=$1
fail=0
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export VOCARYX_HOME=$home

expect() {  # expect STATUS STDOUT STDERR -- ARGS...
    local want_status=$1 want_out=$2 want_err=$3
    shift 4
    local out err status
    out=$(VOCARYX_PARSE_ONLY=1 VOCARYX_HEADLESS=1 "$bin" "$@" 2>/tmp/vx_cli_err.$$)
    status=$?
    err=$(cat /tmp/vx_cli_err.$$)
    rm -f /tmp/vx_cli_err.$$
    if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
        echo "FAIL: vocaryx $*"
        echo "  status $status (want $want_status)"
        echo "  stdout '$out' (want '$want_out')"
        echo "  stderr '$err' (want '$want_err')"
        fail=1
    fi
}

expect 0 "nMode=2 nJob=0 bPlay=0 bRecord=1 bNoClose=0 dwTimeMs=30000 nNormalize=0 szFileName=/home/me/take.wav" "" \
    -- /home/me/take.wav /Record /T:30
expect 0 "nMode=0 nJob=0 bPlay=0 bRecord=0 bNoClose=1 dwTimeMs=0 nNormalize=0 szFileName=" "" --
expect 0 "nMode=2 nJob=0 bPlay=1 bRecord=0 bNoClose=0 dwTimeMs=0 nNormalize=0 szFileName=my file.wav" "" \
    -- "my file.wav" /P
expect 2 "" "Invalid parameters: /Record /T:30 x.wav" -- /Record /T:30 x.wav
expect 2 "" "Invalid parameters: \"a\"\"b\" /P" -- 'a"b' /P

# Without a display and without a job there is nothing to do: one sentence
# and status 2, after a shutdown that leaves no instance counted.
err=$(VOCARYX_HEADLESS=1 "$bin" 2>&1 >/dev/null)
status=$?
if [ "$status" != 2 ] || ! grep -q "needs a display.*/Record, /Play or /S:" <<<"$err"; then
    echo "FAIL: vocaryx without a job: status $status, stderr '$err'"
    fail=1
fi
exit $fail
