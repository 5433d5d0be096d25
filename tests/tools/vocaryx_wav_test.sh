#!/usr/bin/env bash
# vocaryx-wav seen from outside: exit status, messages, and the files it
# writes as sox reads them back.
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# shellcheck source=check.sh
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

status_of() { "$bin" "$@" >/dev/null 2>&1; echo $?; }

sox -n -r 44100 -b 16 -c 2 in.wav synth 2.5 sine 440 gain -6
sox -n -r 22050 -b 8 -c 1 in8.wav synth 1.2 sine 300 gain -20

# info
out=$("$bin" info in.wav)
check "info format" grep -qx "Format: PCM 44.100 kHz; 16 Bits; Stereo" <<<"$out"
check "info offset" grep -qx "Data offset: 44" <<<"$out"
check "info size" grep -qx "Data size: 441000" <<<"$out"
check "info length" grep -qx "Length: 2.500 s (2.5)" <<<"$out"

# Conversions: soxi sees the format and length asked for.
convert_case() {  # RATE BITS CHANNELS SECONDS-IN INPUT [extra args]
    local rate=$1 bits=$2 ch=$3 input=$4
    shift 4
    rm -f out.wav
    check "convert $input to $rate/$bits/$ch exits 0" "$bin" convert "$input" out.wav --rate "$rate" --bits "$bits" --channels "$ch" "$@"
    check "rate $rate" test "$(soxi -r out.wav)" = "$rate"
    check "bits $bits" test "$(soxi -b out.wav)" = "$bits"
    check "channels $ch" test "$(soxi -c out.wav)" = "$ch"
    local want
    want=$("$bin" info "$input" | sed -n 's/^Data size: //p')
    local in_rate in_align
    in_rate=$(soxi -r "$input")
    in_align=$(( $(soxi -c "$input") * $(soxi -b "$input") / 8 ))
    # Conv: floor(size * rate / (in_rate * in_align)) frames
    want=$(( want * rate / (in_rate * in_align) ))
    check "length of $input at $rate" test "$(soxi -s out.wav)" = "$want"
    check "44-byte header" test "$(stat -c %s out.wav)" = "$(( 44 + want * ch * bits / 8 ))"
}
convert_case 22050 8 1 in.wav
convert_case 8000 16 1 in.wav
convert_case 44100 16 2 in8.wav
convert_case 48000 16 2 in.wav --normalize 90

# Same format, no normalization: the same sound bytes.
check "plain copy" "$bin" convert in.wav copy.wav
check "same sound bytes" cmp -s <(tail -c +45 in.wav) <(tail -c +45 copy.wav)

# Normalization reaches the asked peak (sox's view of the maximum).
check "normalize" "$bin" convert in.wav norm.wav --normalize 100
peak=$(sox norm.wav -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
check "normalized peak $peak" awk -v p="$peak" 'BEGIN { exit !(p > 0.999) }'

# Failures: status, message, and no partial output.
echo "not a wave file" > bad.wav
check "invalid input is status 1" test "$(status_of convert bad.wav o.wav)" = 1
check "no output from invalid input" test ! -e o.wav
msg=$("$bin" info bad.wav 2>&1 >/dev/null)
check "invalid message" test "$msg" = "vocaryx-wav: The file \"$dir/bad.wav\" isn't a valid wave format."
printf 'RIFF\x28\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x03\x00\x01\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x20\x00data\x04\x00\x00\x00\x00\x00\x00\x00' > float.wav
msg=$("$bin" info float.wav 2>&1 >/dev/null)
check "unsupported message" test "$msg" = "vocaryx-wav: The file \"$dir/float.wav\" has an unsupported wave format (Only PCM is supported)."
check "missing input is status 1" test "$(status_of info nope.wav)" = 1
msg=$("$bin" info nope.wav 2>&1 >/dev/null)
check "missing input message" test "$msg" = "vocaryx-wav: nope.wav was not found."
check "unwritable folder is status 1" test "$(status_of convert in.wav missing/out.wav)" = 1
cp copy.wav keep.wav
chmod 500 "$dir" 2>/dev/null
if [ ! -w "$dir" ]; then
    check "read-only folder is status 1" test "$(status_of convert in.wav keep.wav --rate 8000)" = 1
    check "old output untouched" cmp -s copy.wav keep.wav
fi
chmod 700 "$dir"
check "no temporary files left" test -z "$(ls | grep VXtmp)"

# An output that would hold no sound is refused, and nothing is written:
# a 1-byte data chunk, and 10 frames at 1 MHz, each taken to 8 kHz 8-bit mono.
printf 'RIFF\x25\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x44\xac\x00\x00\x01\x00\x08\x00data\x01\x00\x00\x00\x80' > one.wav
printf 'RIFF\x2e\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x42\x0f\x00\x80\x84\x1e\x00\x02\x00\x10\x00data\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' > fast.wav
for input in one.wav fast.wav; do
    check "$input is a valid input" test "$(status_of info $input)" = 0
    check "$input to nothing is status 1" test "$(status_of convert $input empty.wav --rate 8000 --bits 8 --channels 1)" = 1
    check "$input to nothing writes nothing" test ! -e empty.wav
    msg=$("$bin" convert $input empty.wav --rate 8000 --bits 8 --channels 1 2>&1 >/dev/null)
    check "$input: says why" grep -q "less than one sample frame of PCM 8.000 kHz; 8 Bits; Mono; nothing written" <<<"$msg"
done
check "no temporary files left after refusals" test -z "$(ls | grep VXtmp)"

# Usage errors.
for args in "" "convert in.wav" "convert in.wav o.wav --bits 12" "convert in.wav o.wav --rate 0" \
    "convert in.wav o.wav --channels 3" "convert in.wav o.wav --normalize -5" "convert in.wav o.wav --rate" \
    "frobnicate" "info" "info a b"; do
    # shellcheck disable=SC2086
    check "usage: '$args' is status 2" test "$(status_of $args)" = 2
done
check "no output from bad usage" test ! -e o.wav

# A FIFO without a writer is refused at once, not waited for.
mkfifo fifo.wav
check "info of a FIFO exits 1" test "$(timeout 10 "$bin" info fifo.wav >/dev/null 2>&1; echo $?)" = 1
check "convert of a FIFO exits 1" test "$(timeout 10 "$bin" convert fifo.wav o.wav >/dev/null 2>&1; echo $?)" = 1

exit $fail
