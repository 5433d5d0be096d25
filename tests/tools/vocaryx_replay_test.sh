#!/usr/bin/env bash
# vocaryx-wav replay seen from outside: journals of work-file events written
# here, the WAVE files it saves read back with sox.
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export TMPDIR=$dir

# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

# board JOURNAL KIND FORMAT BLOCK COUNT START: a sound-board style stream:
# a start event, then block n ending n and starting n + 1, one every 100 ms.
board() {
    local journal=$1 kind=$2 format=$3 block=$4 count=$5 start=$6 n bs
    echo "event 0x${kind}03 $start $format 1 0 0 0 0 0 1 -" >>"$journal"
    for ((n = 1; n <= count; n++)); do
        bs=$((n + 1))
        ((n == count)) && bs=0
        echo "event 0x${kind}03 $((start + 100 * n)) $format 1 $n 0 0 $block $n $bs $(((n - 1) * block))" >>"$journal"
    done
}

# player JOURNAL FORMAT BLOCK COUNT START: an output stream: every block is
# handed over first, then played one every 100 ms.
player() {
    local journal=$1 format=$2 block=$3 count=$4 start=$5 n bs
    for ((n = 1; n <= count; n++)); do
        echo "event 0x203 $((start - 100)) $format 2 $n 0 0 $block 0 0 $(((n - 1) * block))" >>"$journal"
    done
    echo "event 0x203 $start $format 2 0 0 0 0 0 1 -" >>"$journal"
    for ((n = 1; n <= count; n++)); do
        bs=$((n + 1))
        ((n == count)) && bs=0
        echo "event 0x203 $((start + 100 * n)) $format 2 0 0 0 0 $n $bs -" >>"$journal"
    done
}

# One second of 44.1 kHz 16-bit stereo in ten blocks, replayed unchanged.
sox -n -r 44100 -b 16 -c 2 -t raw in.raw synth 1 sine 440 gain -6
board j1.txt 1 1/2/44100/16 17640 10 1000
echo "finish 2100  # stop" >>j1.txt
out=$("$bin" replay j1.txt in.raw out.wav)
check "replay exits 0" test $? -eq 0
check "length printed" grep -qEx "Length: 176.?400 bytes, 1.000 s" <<<"$out"
check "format printed" grep -qx "Format: PCM 44.100 kHz; 16 Bits; Stereo" <<<"$out"
check "input only printed" grep -qx "Input only: 1.000 s" <<<"$out"
check "both printed" grep -qx "Both: 0.000 s" <<<"$out"
check "rate" test "$(soxi -r out.wav)" = 44100
check "samples" test "$(soxi -s out.wav)" = 44100
check "sound unchanged" cmp -s <(tail -c +45 out.wav) in.raw

# The same converted on intake, and without a finish line.
head -n 11 j1.txt >j2.txt
check "converted replay exits 0" "$bin" replay j2.txt in.raw out8.wav --rate 22050 --bits 8 --channels 1 >/dev/null
check "converted rate" test "$(soxi -r out8.wav)" = 22050
check "converted bits" test "$(soxi -b out8.wav)" = 8
check "converted channels" test "$(soxi -c out8.wav)" = 1
check "converted samples" test "$(soxi -s out8.wav)" = 22050

# Mono input and output together, split into left and right.
sox -n -r 8000 -b 16 -c 1 -t raw mono.raw synth 1 sine 300 gain -3
board j3.txt 1 1/1/8000/16 1600 10 1000
player j3.txt 1/1/8000/16 1600 10 1000
out=$("$bin" replay j3.txt mono.raw st.wav --make-stereo --normalize 90)
check "split replay exits 0" test $? -eq 0
check "both kinds at once" grep -qx "Both: 1.000 s" <<<"$out"
check "split channels" test "$(soxi -c st.wav)" = 2
check "split samples" test "$(soxi -s st.wav)" = 8000

# Faults: usage, a bad line, sound beyond the data, an inconsistent event.
"$bin" replay j1.txt in.raw >/dev/null 2>&1
check "usage exits 2" test $? -eq 2
printf 'event 0x103 1000 1/2/44100/24 1 0 0 0 0 0 1 -\n' >bad.txt
err=$("$bin" replay bad.txt in.raw bad.wav 2>&1 >/dev/null)
check "bad line exits 1" test $? -eq 1
check "bad line named" grep -q "bad.txt:1: format" <<<"$err"
check "nothing written for a bad journal" test ! -e bad.wav
printf 'event 0x103 1000 1/2/44100/16 1 1 0 0 400 1 2 176200\n' >beyond.txt
"$bin" replay beyond.txt in.raw beyond.wav >/dev/null 2>&1
check "sound beyond the data exits 1" test $? -eq 1
{
    echo "event 0x103 1000 1/1/8000/16 1 0 0 0 0 0 1 -"
    echo "event 0x103 1100 1/1/8000/16 1 1 0 0 1600 1 2 0"
    echo "event 0x103 1200 1/1/8000/16 1 0 0 0 0 0 3 -"
} >inconsistent.txt
err=$("$bin" replay inconsistent.txt mono.raw inc.wav 2>&1 >/dev/null)
check "internal error exits 1" test $? -eq 1
check "internal error text" grep -q "Internal error: WrkFile::WriteEvent-2" <<<"$err"
check "what was stored is saved" test "$(soxi -s inc.wav)" = 800

# A block after the finish, with a requested format: nothing else would make
# it ready, and the save must not wait for it.
head -c 1600 mono.raw >late.raw
{
    echo "event 0x103 1000 1/1/8000/16 1 0 0 0 0 0 1 -"
    echo "event 0x103 1050 1/1/8000/16 1 1 0 0 800 1 0 0"
    echo "finish 1100"
    echo "event 0x203 1200 1/1/8000/16 7 2 0 0 4 0 0 0"
} >late.txt
out=$(timeout 20 "$bin" replay late.txt late.raw late.wav --rate 8000 --bits 8 --channels 1)
check "block after the finish ends" test $? -eq 0
check "block after the finish length" grep -qx "Length: 400 bytes, 0.050 s" <<<"$out"

# A block shorter than a millisecond once converted keeps its sound.
head -c 4000 in.raw >short.raw
{
    echo "event 0x103 1000 1/2/1000000/16 1 0 0 0 0 0 1 -"
    echo "event 0x103 1001 1/2/1000000/16 1 1 0 0 4000 1 0 0"
} >short.txt
check "short block exits 0" "$bin" replay short.txt short.raw short.wav --rate 44100 --bits 16 --channels 2 >/dev/null
check "short block samples" test "$(soxi -s short.wav)" = 44

# What is not a regular file is refused at once, with its name.
mkfifo fifo
for args in "fifo mono.raw" "j3.txt fifo" ". mono.raw" "/dev/zero mono.raw"; do
    set -- $args
    err=$(timeout 10 "$bin" replay "$1" "$2" never.wav 2>&1 >/dev/null)
    status=$?
    check "replay $args exits 1" test $status -eq 1
    [ "$1" = j3.txt ] && name=$2 || name=$1
    check "replay $args names the file" grep -qF "$name" <<<"$err"
done
check "nothing written for unreadable input" test ! -e never.wav

exit $fail
