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
# largest peak memory of $runs runs (five unless a part says otherwise). On a
# virtual machine the time the system spends finding fresh memory and flushing
# varies several-fold from run to run, for the copy as for quilvane; the best
# of a few runs is what compares.
# The time is read from the clock around the run, to the millisecond
# (/usr/bin/time gives hundredths, too coarse for a run of a tenth of a
# second); the peak memory from /usr/bin/time, whose own start-up both the
# command and the copy pay alike.
runs=5
measure() {
  local started ended
  for _ in $(seq "$runs"); do
    started=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time" "$@" || return 1
    ended=$(date +%s%N)
    echo "$(((ended - started) / 1000000)) $(cat "$work/time")"
  done | awk 'NR == 1 || $1 < best { best = $1 } $2 > peak { peak = $2 } END { printf "%.3f %d\n", best / 1000, peak }'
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
awk -v a="$seconds" -v b="$copy_seconds" 'BEGIN { printf "  time against the copy: %.2f (goal: at most 2)\n", a / (b > 0 ? b : 0.01) }'
echo "  memory budget, song + result + 16 MB: $(megabytes $((song_bytes + result_bytes + 16000000))) MB"

# The shapes that test linearity and the memory budget: each row gives the
# time (best of three), the rate in song and result bytes per second, the
# peak memory and the budget of song + result + 16 MB. Warnings go to
# /dev/null; their cost is the cost of making and printing them.
# A row with warnings printed adds 20 bytes a warning to its budget (8 a
# warning and 12 a line that has them, at most).
budget_row() { # LABEL SONG RESULT SECONDS KILOBYTES [WARNINGS]
  local in_bytes out_bytes
  in_bytes=$(stat -c %s "$2")
  out_bytes=$(stat -c %s "$3" 2>/dev/null || echo 0)
  awk -v label="$1" -v s="$4" -v kb="$5" -v in_b="$in_bytes" -v out_b="$out_bytes" -v warnings="${6:-0}" 'BEGIN {
    rate = (in_b + out_b) / (s > 0 ? s : 0.01) / 1e6
    budget = (in_b + out_b + 16e6 + 20 * warnings) / 1e6
    peak = kb * 1000 / 1e6
    printf "  %-40s %6.3f s %7.1f MB/s %8.1f MB peak %8.1f MB budget%s\n", label, s, rate, peak, budget,
      (peak > budget ? "  OVER" : "")
  }'
}
runs=3
echo "shapes (best of $runs):"
awk 'BEGIN { printf "@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 "; for (i = 0; i < 1000000; i++) printf "c8 d8 e8 <f8 >g8 "; printf "EKOF\n" }' >"$work/block.mml"
read -r seconds kilobytes < <(measure "$build/quilvane" -q -w -o "$work/block-result.mml" "$work/block.mml")
budget_row "one 17 MB block, -w" "$work/block.mml" "$work/block-result.mml" "$seconds" "$kilobytes"

awk 'BEGIN { printf "@EK1 = { 8 16 v12 v6 @1 @2 }\n"; for (i = 0; i < 400000; i++) printf "EK0 EK0 EK0 EK0 EK0 EK0 EK0 EK0 EK0 EK0 "; printf "\n" }' >"$work/zero.mml"
# The three runs on it are compared with one another: each goes through the
# same shell, and each is the best of five, since the quiet run is short.
runs=5
read -r seconds kilobytes < <(measure bash -c '"$1" -q -w -o "$2" "$3" 2>/dev/null' _ "$build/quilvane" "$work/zero-result.mml" "$work/zero.mml")
budget_row "16 MB of EK0, -w" "$work/zero.mml" "$work/zero-result.mml" "$seconds" "$kilobytes"
quiet_seconds=$seconds
read -r seconds kilobytes < <(measure bash -c '"$1" -q -fno-diagnostics-show-caret -o "$2" "$3" 2>/dev/null' _ "$build/quilvane" "$work/zero-result.mml" "$work/zero.mml")
budget_row "16 MB of EK0, 4 M warnings in text" "$work/zero.mml" "$work/zero-result.mml" "$seconds" "$kilobytes" 4000000
awk -v a="$seconds" -v b="$quiet_seconds" 'BEGIN { printf "  printing them against -w: %.1f (goal: at most 4)\n", a / (b > 0 ? b : 0.01) }'
lines_seconds=$seconds
# As printed by default: each warning followed by its line of the song (a
# window of 200 columns of this 16 MB line) and a caret, four times the
# bytes; the copy of the song that the lines are read from adds its size to
# the peak.
read -r seconds kilobytes < <(measure bash -c '"$1" -q -o "$2" "$3" 2>/dev/null' _ "$build/quilvane" "$work/zero-result.mml" "$work/zero.mml")
budget_row "16 MB of EK0, 4 M warnings with carets" "$work/zero.mml" "$work/zero-result.mml" "$seconds" "$kilobytes" 4000000
awk -v a="$seconds" -v b="$lines_seconds" 'BEGIN { printf "  carets against the first lines alone: %.1f\n", a / (b > 0 ? b : 0.01) }'
read -r seconds kilobytes < <(measure bash -c '"$1" -q --diagnostics-format=json -o "$2" "$3" 2>/dev/null' _ "$build/quilvane" "$work/zero-result.mml" "$work/zero.mml")
budget_row "16 MB of EK0, 4 M warnings in JSON" "$work/zero.mml" "$work/zero-result.mml" "$seconds" "$kilobytes" 4000000
awk -v a="$seconds" -v b="$quiet_seconds" 'BEGIN { printf "  printing them against -w: %.1f\n", a / (b > 0 ? b : 0.01) }'
runs=3

{ printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n'; head -c 64000000 /dev/zero | tr '\0' '\n'; } >"$work/lines.mml"
read -r seconds kilobytes < <(measure "$build/quilvane" -q -o "$work/lines-result.mml" "$work/lines.mml")
budget_row "64 MB of line ends, warnings on" "$work/lines.mml" "$work/lines-result.mml" "$seconds" "$kilobytes"

for _ in 1 2 3 4; do cat "$work/song.mml"; done >"$work/song64.mml"
read -r seconds kilobytes < <(measure "$build/quilvane" -q -w -o "$work/song64-result.mml" "$work/song64.mml")
budget_row "64 MB song as a file, -w" "$work/song64.mml" "$work/song64-result.mml" "$seconds" "$kilobytes"
# Standard input is compared with the same file read by name, both written
# to standard output: a durable -o pays a flush that standard output does not,
# which would hide what the reading costs.
read -r seconds kilobytes < <(measure bash -c '"$1" -q -w -o - "$2" >"$3"' _ "$build/quilvane" "$work/song64.mml" "$work/song64-stdout.mml")
budget_row "64 MB song as a file, -w, to standard output" "$work/song64.mml" "$work/song64-stdout.mml" "$seconds" "$kilobytes"
file_seconds=$seconds
read -r seconds kilobytes < <(measure bash -c '"$1" -q -w - <"$2" >"$3"' _ "$build/quilvane" "$work/song64.mml" "$work/song64-stdin.mml")
budget_row "64 MB song from standard input, -w" "$work/song64.mml" "$work/song64-stdin.mml" "$seconds" "$kilobytes"
awk -v a="$seconds" -v b="$file_seconds" 'BEGIN { printf "  standard input against the file: %.2f (goal: at most 1.3)\n", a / (b > 0 ? b : 0.01) }'
# From a pipe the song comes 64 KiB at a time, through a second process.
read -r seconds kilobytes < <(measure bash -c 'cat "$2" | "$1" -q -w - >"$3"' _ "$build/quilvane" "$work/song64.mml" "$work/song64-stdin.mml")
budget_row "64 MB song through a pipe, -w" "$work/song64.mml" "$work/song64-stdin.mml" "$seconds" "$kilobytes"
awk -v a="$seconds" -v b="$file_seconds" 'BEGIN { printf "  a pipe against the file: %.2f\n", a / (b > 0 ? b : 0.01) }'
runs=5
rm -f "$work"/*-result.mml "$work"/song64*.mml "$work/lines.mml"

"$build/bench/song_tool" write 500000 "$work/small.mml"
read -r seconds _ < <(measure "$build/quilvane" -q -w -o "$work/small-result.mml" "$work/small.mml")
# One run of the model is enough to show how far behind it is.
/usr/bin/time -f '%e' -o "$work/time" "$build/bench/song_tool" reference "$work/small.mml" "$work/model-result.mml"
model_seconds=$(cat "$work/time")
cmp -s "$work/small-result.mml" "$work/model-result.mml" && same="the same bytes" || same="DIFFERENT bytes"
echo "0.5 MB song: quilvane $seconds s, reference model $model_seconds s; $same"

# The language server's answer to a keystroke against a whole check of the
# same song: from a didChange to its diagnostics (language_server_benchmark,
# the server kept running) beside `quilvane -q -n` as a process, on the 100 KB
# and the 16 MB song. The server must not be the slower.
if [[ -x "$build/bench/language_server_benchmark" ]] && command -v jq >/dev/null; then
  echo "language server, didChange to diagnostics, against quilvane -q -n (best of $runs):"
  "$build/bench/language_server_benchmark" --benchmark_format=json --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=false >"$work/server.json" 2>/dev/null
  for bytes in 100000 16000000; do
    "$build/bench/song_tool" write "$bytes" "$work/check.mml"
    read -r seconds _ < <(measure bash -c '"$1" -q -n "$2" 2>/dev/null' _ "$build/quilvane" "$work/check.mml")
    server_seconds=$(jq -r --arg name "BM_ChangeToDiagnostics/$bytes/real_time" \
      '[.benchmarks[] | select(.name == $name and .run_type == "iteration") | .real_time] | min / 1000' \
      "$work/server.json")
    awk -v label="$(megabytes "$bytes") MB song" -v server="$server_seconds" -v check="$seconds" 'BEGIN {
      printf "  %-12s server %8.4f s   quilvane -q -n %8.4f s   server/check %.2f (goal: at most 1)\n",
             label, server, check, server / (check > 0 ? check : 0.001) }'
  done
else
  echo "language server row skipped: build language_server_benchmark (and install jq)"
fi
