#!/usr/bin/env bash
# Whole-process time and peak memory of quilvane on a 16 MB song, beside a
# durable copy of its result (the floor no expander can beat), and of the
# reference model beside quilvane on a 0.5 MB song, whose results must agree.
# quilvane runs with -w: a generated song holds thousands of octave warnings.
#
#   bench/whole_process.sh [BUILD_FOLDER]     (default: build)
#
# The reference model is slow on purpose: its part takes a minute or two.
set -euo pipefail
build=${1:-build}
for program in "$build/quilvane" "$build/bench/song_tool" /usr/bin/time; do
  [[ -x "$program" ]] || { echo "whole_process.sh: $program is missing (build the project; /usr/bin/time is Debian's time)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "SECONDS KILOBYTES" of the command: the shortest time and the
# largest peak memory of five runs. On a virtual machine the time the system
# spends finding fresh memory and flushing varies several-fold from run to
# run, for the copy as for quilvane; the best of a few runs is what compares.
measure() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" && cat "$work/time"
  done | awk 'NR == 1 || $1 < best { best = $1 } $2 > peak { peak = $2 } END { print best, peak }'
}
megabytes() { awk -v bytes="$1" 'BEGIN { printf "%.1f", bytes / 1e6 }'; }

"$build/bench/song_tool" write 16000000 "$work/song.mml"
read -r seconds kilobytes < <(measure "$build/quilvane" -q -w -o "$work/result.mml" "$work/song.mml")
read -r copy_seconds copy_kilobytes < <(measure dd if="$work/result.mml" of="$work/copy.mml" bs=1M conv=fsync status=none)
song_bytes=$(stat -c %s "$work/song.mml")
result_bytes=$(stat -c %s "$work/result.mml")
echo "16 MB song: $(megabytes "$song_bytes") MB in, $(megabytes "$result_bytes") MB out"
printf '  %-28s %8s s %9s MB peak\n' "quilvane -q -w -o RESULT SONG" "$seconds" "$(megabytes $((kilobytes * 1000)))" \
  "dd conv=fsync of the result" "$copy_seconds" "$(megabytes $((copy_kilobytes * 1000)))"
awk -v a="$seconds" -v b="$copy_seconds" 'BEGIN { printf "  time against the copy: %.2f (goal: at most 4)\n", a / (b > 0 ? b : 0.01) }'
echo "  memory budget, song + result + 16 MB: $(megabytes $((song_bytes + result_bytes + 16000000))) MB"

"$build/bench/song_tool" write 500000 "$work/small.mml"
read -r seconds _ < <(measure "$build/quilvane" -q -w -o "$work/small-result.mml" "$work/small.mml")
# One run of the model is enough to show how far behind it is.
/usr/bin/time -f '%e' -o "$work/time" "$build/bench/song_tool" reference "$work/small.mml" "$work/model-result.mml"
model_seconds=$(cat "$work/time")
cmp -s "$work/small-result.mml" "$work/model-result.mml" && same="the same bytes" || same="DIFFERENT bytes"
echo "0.5 MB song: quilvane $seconds s, reference model $model_seconds s; $same"
