#!/usr/bin/env bash
# vocaryx-wav replacing its output: an interrupted or killed convert leaves
# neither a temporary file nor a changed OUT, a replaced OUT keeps its
# permissions, and leftovers of other runs do not get in the way.
set -u
bin=$1
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"

# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

le32() {
    local v=$1
    printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
    printf "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}

# A 2 GB sparse recording (silence, 44.1 kHz 16-bit stereo): converting it
# takes seconds, long enough to be interrupted.
size=2000000000
{ printf 'RIFF'; le32 $((size + 36)); printf 'WAVEfmt '; le32 16; printf '\x01\x00\x02\x00'
  le32 44100; le32 176400; printf '\x04\x00\x10\x00data'; le32 $size; } > big.wav
truncate -s $((size + 44)) big.wav
sox -n -r 8000 -b 16 -c 1 small.wav synth 0.5 sine 440 gain -6

# Files besides ours and the leftovers made below (VXtmp1.tmp ... VXtmp999.tmp).
leftovers() { ls -A | grep -v -x -e big.wav -e small.wav -e out.wav -e 'VXtmp[1-9][0-9]\{0,2\}\.tmp' | tr '\n' ' '; }

# Waits (up to 10 s) until the convert has its output file open, then sends
# the signal; true when it was still running then.
interrupt_convert() {  # SIGNAL
    echo "previous" > out.wav
    # A background job of a script starts with SIGINT ignored: give it back.
    env --default-signal=INT "$bin" convert big.wav out.wav --rate 8000 --bits 8 --channels 1 >/dev/null 2>&1 &
    pid=$!
    local i
    for ((i = 0; i < 1000; i++)); do
        ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $dir/" && break
        sleep 0.01
    done
    sleep 0.3
    kill "-$1" "$pid" 2>/dev/null
    local alive=$?
    wait "$pid" 2>/dev/null
    pid=
    return $alive
}

for signal in KILL INT TERM; do
    check "convert still running at SIG$signal" interrupt_convert "$signal"
    check "no temporary file after SIG$signal (found: $(leftovers))" test -z "$(leftovers)"
    check "no VXtmp file after SIG$signal" test "$(ls | grep -c VXtmp)" = 0
    check "old output untouched after SIG$signal" test "$(head -c 8 out.wav)" = previous
done

# A private output stays private when it is replaced.
rm -f out.wav
echo "previous" > out.wav
chmod 600 out.wav
check "convert onto a 0600 file" "$bin" convert small.wav out.wav --rate 8000 --bits 8
check "0600 kept" test "$(stat -c %a out.wav)" = 600
check "the new sound is there" test "$(soxi -s out.wav)" = 4000

# Leftover temporaries of other runs are no obstacle, and are not ours to remove.
for ((n = 1; n <= 999; n++)); do : > "VXtmp$n.tmp"; done
check "convert with 999 leftovers" "$bin" convert small.wav out.wav --rate 8000 --bits 16
check "the new sound is there" test "$(soxi -b out.wav)" = 16
check "leftovers left alone" test "$(ls | grep -c '^VXtmp')" = 999
check "nothing of ours left" test -z "$(leftovers)"

exit $fail
