#!/usr/bin/env bash
# The program's command-line behaviour seen from outside: output, exit status
# and the headless message box on standard error.
set -u
bin=$1
fail=0

expect() {  # expect STATUS STDOUT STDERR -- ARGS...
    local want_status=$1 want_out=$2 want_err=$3
    shift 4
    local out err status
    out=$(VOCARYX_HEADLESS=1 "$bin" "$@" 2>/tmp/vx_cli_err.$$)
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
exit $fail
