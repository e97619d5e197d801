#!/usr/bin/env bash
# End-to-end tests of the options for an editor's workflow, through the
# binary: standard input ("-", --stdin-filename), the preview (--diff), the
# JSON diagnostics and the watch mode (--watch).
#
#   bash run_workflow.sh <path-to-quilvane> <path-to-examples-dir> <path-to-write_generated_songs>
#
# Real tools judge: GNU patch and git apply apply the diffs, jq parses the
# JSON. Every run and every wait is bounded. Prints one line per failed
# check and ends with "N passed, N failed"; exits non-zero if any failed.

set -u
source "$(dirname -- "$(readlink -f -- "$0")")/checks.sh"

require_arguments 3 \
    "bash run_workflow.sh <path-to-quilvane> <path-to-examples-dir> <path-to-write_generated_songs>" "$@"
bin=$(readlink -f -- "$1")
examples=$(readlink -f -- "$2")
write_songs=$(readlink -f -- "$3")
if [ ! -x "$bin" ] || [ ! -d "$examples" ] || [ ! -x "$write_songs" ]; then
    echo "run_workflow.sh: no executables at '$1' and '$3' or no folder at '$2'" >&2
    exit 2
fi
for tool in patch jq; do
    if ! command -v "$tool" >/dev/null; then
        echo "run_workflow.sh: '$tool' is needed (bash scripts/setup tests installs it)" >&2
        exit 2
    fi
done

work=$(mktemp -d)
watcher=""
logger=""
cleanup() {
    [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
    [ -n "$logger" ] && kill "$logger" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

expect="$work/expect"
mkdir "$expect"
banner="$expect/banner"
write_banner "$banner"
empty="$expect/empty"
: >"$empty"

# A song with one warning, at line 2, column 1, and what it becomes.
warned="$expect/warned.mml"
warned_result="$expect/warned.result"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e EKOF v12@1 f\n' >"$warned"
printf ';;;1 = { 8 16 v12 v6 @1 @2 }\nv12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16 v12@1 f\n%s' \
    "$trailer" >"$warned_result"
octave_message='after echo block EK1 the music stands 1 octave lower than the block'"'"'s own notes leave it, so the note "f" at line 2, column 24 sounds 1 octave lower; add ">" after "EKOF" to keep the notes that follow where they were'
# The warning as the text form prints it: its line, then the song's line
# in GCC's margin and a caret under the column.
warning_of() { # NAME [SEVERITY OPTION]
    printf '%s:2:17: %s: %s [%s]\n' "$1" "${2:-warning}" "$octave_message" "${3:-octave}"
    printf '    2 | EK1 c d > e EKOF v12@1 f\n      |                 ^\n      |                 >\n'
}
# A song without "@EK": copied as it is.
plain="$expect/plain.mml"
printf '; no echo here\nA EK1 c d EKOF\n' >"$plain"

out="$work/stdout"
err="$work/stderr"
status=0

# ---------------------------------------------------------------------------
# Standard input: "-" reads the song and writes the result to standard output,
# byte for byte what a plain run writes into the file; messages go to
# standard error and name the song "<stdin>" or the --stdin-filename.

mapfile -t example_names < <(expected_examples)
for name in "${example_names[@]}"; do
    example_files "$name"
    cat "$banner" "$wanted_warnings" >"$expect/$name.stderr"
    prepare
    input=$example run_in "$dir" --stdin-filename="$name.mml" -
    check_outputs "$name.mml on standard input" 0 "$wanted" "$expect/$name.stderr"
    check "$name.mml on standard input: no file made" folder_holds "$dir"

    prepare
    input=$example run_in "$dir" -q - -o result.mml
    check "$name.mml on standard input, -o result.mml: exit status" equals "$status" 0
    check "$name.mml on standard input, -o result.mml: written" same_bytes "$dir/result.mml" "$wanted"
done

warning_of '<stdin>' >"$expect/stdin_warning"
warning_of 'edited.mml' >"$expect/named_warning"
cat "$banner" "$expect/stdin_warning" >"$expect/banner_stdin_warning"
printf 'quilvane: <stdin>: 1 warning treated as errors; nothing is written\n' >"$expect/fatal_line"
cat <(warning_of '<stdin>' error -Werror=octave) "$expect/fatal_line" >"$expect/stdin_fatal"
stdin_cases=(
    "-|$warned|0|$warned_result|$expect/banner_stdin_warning"
    "-q -|$warned|0|$warned_result|$expect/stdin_warning"
    "-q --stdin-filename=edited.mml -|$warned|0|$warned_result|$expect/named_warning"
    "-q -w -|$warned|0|$warned_result|$empty"
    "-q -n -|$warned|0|$empty|$expect/stdin_warning"
    "-q -W -|$warned|1|$empty|$expect/stdin_fatal"
    "-q -o - -|$warned|0|$warned_result|$expect/stdin_warning"
    "-q -, song without @EK|$plain|0|$plain|$empty"
    "-q -, nothing on standard input|$empty|0|$empty|$empty"
)
for case in "${stdin_cases[@]}"; do
    IFS='|' read -r spelling fixture wanted_status wanted_out wanted_err <<<"$case"
    read -r -a options <<<"${spelling%%,*}"
    prepare
    input=$fixture run_in "$dir" "${options[@]}"
    check_outputs "$spelling" "$wanted_status" "$wanted_out" "$wanted_err"
    check "$spelling: no file made" folder_holds "$dir"
done

# ---------------------------------------------------------------------------
# --diff: nothing is written, and the diff on standard output turns the song
# into exactly what a plain run writes, trailer included, for GNU patch and
# for git apply alike.

patched_by() { # TOOL DIFF SONG EXPECTED
    local copy="$work/patched"
    rm -rf "$copy" && mkdir "$copy" && cp -- "$3" "$copy/song.mml"
    if [ "$1" = patch ]; then
        (cd -- "$copy" && patch --quiet --force song.mml) <"$2" >"$work/patch_output" 2>&1
    else
        (cd -- "$copy" && git apply --whitespace=nowarn -p0 -) <"$2" >"$work/patch_output" 2>&1
    fi || {
        why="$1 failed: $(head -c 300 "$work/patch_output")"
        return 1
    }
    same_bytes "$copy/song.mml" "$4"
}

for name in "${example_names[@]}"; do
    example_files "$name"
    prepare "$example"
    run_in "$dir" -q -w --diff song.mml
    cp -- "$out" "$expect/$name.diff"
    # As diff's: 1 says that the song would change.
    check "$name.mml --diff: exit status" equals "$status" 1
    check "$name.mml --diff: the song is untouched" same_bytes "$dir/song.mml" "$example"
    check "$name.mml --diff: nor its time stamp" \
        equals "$(stat -c %Y -- "$dir/song.mml")" "$old_epoch"
    check "$name.mml --diff: no file made" folder_holds "$dir" song.mml
    check "$name.mml --diff: headers" equals "$(head -n 2 -- "$out")" $'--- song.mml\n+++ song.mml'
    check "$name.mml --diff: patch gives the run's result" patched_by patch "$out" "$example" "$wanted"
    check "$name.mml --diff: git apply gives the run's result" \
        patched_by git "$out" "$example" "$wanted"
    check "$name.mml --diff: ends with the trailer and its marker" equals \
        "$(tail -n 2 -- "$out")" $'+'"$trailer"$'\n\\ No newline at end of file'

    prepare
    input=$example run_in "$dir" -q -w --diff --stdin-filename=song.mml -
    check "$name.mml --diff on standard input: exit status" equals "$status" 1
    check "$name.mml --diff on standard input: the same diff" same_bytes "$out" "$expect/$name.diff"
done

# A diff that holds exactly the lines diff -u gives: two hunks apart, three
# lines of context, and a last line without a line end replaced.
{
    printf '@EK1 = { 8 16 v12 v6 }\n'
    printf 'line %s\n' 2 3 4 5 6 7 8 9 10
    printf 'EK1 c EKOF\nlast'
} >"$expect/spread.mml"
{
    printf -- '--- spread.mml\n+++ spread.mml\n'
    printf '@@ -1,4 +1,4 @@\n'
    printf -- '-@EK1 = { 8 16 v12 v6 }\n+;;;1 = { 8 16 v12 v6 }\n'
    printf ' line %s\n' 2 3 4
    printf '@@ -8,5 +8,5 @@\n'
    printf ' line %s\n' 8 9 10
    printf -- '-EK1 c EKOF\n-last\n\\ No newline at end of file\n'
    printf '+v12c8v6c16\n+last%s\n\\ No newline at end of file\n' "$trailer"
} >"$expect/spread.diff"
prepare
cp -- "$expect/spread.mml" "$dir/spread.mml"
run_in "$dir" -q --diff spread.mml
check_outputs "--diff, two hunks" 1 "$expect/spread.diff" "$empty"

# A song without "@EK" is not changed by a run: the diff is empty.
prepare "$plain"
run_in "$dir" -q --diff song.mml
check_outputs "--diff, song without @EK" 0 "$empty" "$empty"

# The warnings still go to standard error, with the banner; -W still fails.
prepare "$warned"
run_in "$dir" --diff song.mml
cat "$banner" <(warning_of song.mml) >"$expect/banner_warning"
check "--diff, warned song: exit status" equals "$status" 1
check "--diff, warned song: banner and warning on standard error" same_bytes "$err" "$expect/banner_warning"
check "--diff, warned song: patch gives the run's result" patched_by patch "$out" "$warned" "$warned_result"
prepare "$warned"
run_in "$dir" -q -W --diff song.mml
# Trouble is 2, as diff's.
check "--diff -W, warned song: exit status" equals "$status" 2
check "--diff -W, warned song: no diff" same_bytes "$out" "$empty"

# Songs from the seeded generator: odd definitions, blocks of every shape,
# carriage returns, blocks over several lines, files without a last line end.
generated="$work/generated"
mkdir "$generated"
"$write_songs" "$generated" 1 300
generated_failures=0
for song in "$generated"/*.mml; do
    (cd -- "$generated" && timeout 10 "$bin" -q -w --diff "$(basename -- "$song")") \
        >"$work/song.diff" 2>"$err" </dev/null
    diff_status=$?
    cp -- "$song" "$work/plain_run.mml"
    timeout 10 "$bin" -q -w "$work/plain_run.mml" >"$out" 2>"$work/plain_run.err" </dev/null
    plain_status=$?
    if ! patched_by patch "$work/song.diff" "$song" "$work/plain_run.mml"; then
        generated_failures=$((generated_failures + 1))
        [ "$generated_failures" -le 3 ] && printf 'generated song %s: %s\n  the --diff run: status %s, standard error: %s\n  the plain run: status %s, standard output: %s, standard error: %s\n' \
            "$(basename -- "$song")" "$why" "$diff_status" "$(cat -v -- "$err")" \
            "$plain_status" "$(cat -v -- "$out")" "$(cat -v -- "$work/plain_run.err")"
    fi
done
check "--diff on 300 generated songs: patch gives the run's result every time" \
    equals "$generated_failures" 0

# ---------------------------------------------------------------------------
# --diagnostics-format=json: one JSON document on standard error, in GCC's
# shape, valid even for a file name that is not UTF-8.

json_holds() { # FILE JQ-EXPRESSION   (true when the expression gives true)
    local verdict
    verdict=$(jq -e "$2" "$1" 2>&1) && return 0
    why="jq '$2' gave ${verdict:-nothing} on: $(show "$1")"
    return 1
}

prepare "$warned"
run_in "$dir" -q -n --diagnostics-format=json song.mml
check "json, warned song: exit status" equals "$status" 0
check "json, warned song: one warning in GCC's shape" json_holds "$err" \
    '. as $all | length == 1 and ($all[0] | .kind == "warning" and .message == "'"${octave_message//\"/\\\"}"'" and .option == "octave"
     and (.locations | length == 1) and .locations[0].caret == {"file": "song.mml", "line": 2, "column": 17, "byte-column": 17}
     and .children == [] and ."column-origin" == 1)'
check "json, warned song: one line" equals "$(wc -l <"$err")" 1

# The range and the fix, as GCC gives them: the location's start and finish
# (the one byte at the caret here), and the fixits' start, next and string.
check "json, warned song: the range and the fix in GCC's shape" json_holds "$err" \
    '.[0] as $warning | {"file": "song.mml", "line": 2, "column": 17, "byte-column": 17} as $place
     | $warning.locations[0].start == $place and $warning.locations[0].finish == $place
     and $warning.fixits == [{"start": $place, "next": $place, "string": ">"}]'

# The fixits of each example, applied by offsets that jq works out from
# their lines and byte columns (from the last edit to the first, with head
# and tail), make the song that --fix writes.
apply_json_fixits() { # SONG DOCUMENT RESULT
    local starts start end text
    starts=$(LC_ALL=C awk 'BEGIN { printf "[0" } { total += length($0) + 1; printf ",%d", total } END { print "]" }' "$1")
    cp -- "$1" "$3"
    jq -r --argjson starts "$starts" '
        [.[] | .fixits[]? | {start: ($starts[.start.line - 1] + .start["byte-column"] - 1),
                             end: ($starts[.next.line - 1] + .next["byte-column"] - 1), string}]
        | to_entries | sort_by([.value.start, .value.end, .key]) | reverse | .[]
        | "\(.value.start) \(.value.end) \(.value.string | @base64)"' "$2" |
        while read -r start end text; do
            { head -c "$start" -- "$3"; printf '%s' "$text" | base64 -d; tail -c +"$((end + 1))" -- "$3"; } \
                >"$3.next" && mv -- "$3.next" "$3"
        done
}
fixed_examples=0
for example in "$examples"/*.mml; do
    case $example in *.expected.mml) continue ;; esac
    name=$(basename -- "$example" .mml)
    prepare "$example"
    run_in "$dir" -q -n --diagnostics-format=json song.mml
    cp -- "$err" "$dir/document.json"
    jq -e 'any(.[]; has("fixits"))' "$dir/document.json" >/dev/null || continue
    fixed_examples=$((fixed_examples + 1))
    apply_json_fixits "$dir/song.mml" "$dir/document.json" "$dir/applied.mml"
    run_in "$dir" -q -w --fix -o fixed.mml song.mml
    check "json fixits of $name.mml: applied, they make what --fix writes" \
        same_bytes "$dir/applied.mml" "$dir/fixed.mml"
done
check "json fixits: examples with fixes were applied ($fixed_examples)" [ "$fixed_examples" -ge 3 ]

prepare "$warned"
run_in "$dir" -q -W --diagnostics-format=json song.mml
check "json -W: exit status" equals "$status" 1
check "json -W: the warning as an error, as GCC gives it, then the failure" json_holds "$err" \
    '[.[].kind] == ["error", "error"] and .[0].option == "-Werror=octave" and .[0].locations[0].caret.line == 2
     and .[1].message == "song.mml: 1 warning treated as errors; nothing is written" and .[1].locations == []'

prepare
run_in "$dir" --diagnostics-format=json missing.mml other.mml
check "json, missing songs: exit status" equals "$status" 1
check "json, missing songs: the error line stays on standard output" \
    equals "$(tail -n 1 -- "$out")" "Please type a valid filename."
check "json, missing songs: each reason, in order, in one document" json_holds "$err" \
    '[.[] | [.kind, .message]] == [["error", "missing.mml: No such file or directory"], ["error", "other.mml: No such file or directory"]]'

prepare "$plain"
run_in "$dir" --diagnostics-format=json song.mml
check "json, nothing to report: exit status" equals "$status" 0
check "json, nothing to report: an empty list" json_holds "$err" '. == []'

# With the song or the diff on standard output, standard error holds the
# document alone: no banner.
for spelling in "--diff song.mml" "-o - song.mml" "--diff --stdin-filename=song.mml -" "-"; do
    read -r -a options <<<"$spelling"
    prepare "$warned"
    input=$warned run_in "$dir" --diagnostics-format=json "${options[@]}"
    wanted_status=0
    [ "${options[0]}" = --diff ] && wanted_status=1  # the song would change
    check "json $spelling: exit status" equals "$status" "$wanted_status"
    check "json $spelling: standard error is one document with the warning" \
        json_holds "$err" 'length == 1 and .[0].kind == "warning" and .[0].locations[0].caret.line == 2'
done

# A mistake on the command line is one JSON document too.
prepare "$warned"
run_in "$dir" -x song.mml --diagnostics-format=json
check "json, unknown option: exit status" equals "$status" 2
check "json, unknown option: one document saying so" json_holds "$err" \
    'length == 1 and .[0].kind == "error" and .[0].message == "unknown option \"-x\"; try \"quilvane --help\""'
check "json, unknown option: the song is untouched" untouched "$dir/song.mml" "$warned"

# Out of memory, at any point of a run: one document and status 1, or a run
# that succeeded; never a signal. (The song has no warnings: a document that
# holds many is the JSON writer's own case.)
if [ "$test_system" == windows ]; then
    skip "json under ulimit -v" "Wine needs more memory than any limit that tells anything"
elif ! bash -c 'ulimit -v 8000 && exec "$0" --version' "$bin" >/dev/null 2>&1; then
    skip "json under ulimit -v" "this build cannot start under a memory limit (sanitizers)"
else
    prepare
    for _ in $(seq 100000); do printf 'EK1 c d e f g a b EKOF\n'; done >"$dir/many.mml"
    printf '@EK1 = { 8 16 v12 v6 }\n' >>"$dir/many.mml"
    memory_outcomes=""
    for limit in 8000 12000 16000 20000 30000 40000 60000 80000 120000; do
        (cd -- "$dir" && ulimit -v "$limit" &&
            exec timeout 20 "$bin" -q -o out.mml --diagnostics-format=json many.mml) >"$out" 2>"$err" </dev/null
        status=$?
        check "json under ulimit -v $limit: status 0 or 1 (got $status)" eval '[ "$status" -le 1 ]'
        check "json under ulimit -v $limit: one document" json_holds "$err" 'type == "array"'
        if [ "$status" -eq 1 ]; then
            check "json under ulimit -v $limit: out of memory, said in the document" json_holds "$err" \
                '.[-1].message | IN("many.mml: out of memory; nothing is written", "out of memory; nothing is written")'
        fi
        memory_outcomes+=$status
    done
    check "json under ulimit -v: the sweep saw both outcomes ($memory_outcomes)" \
        eval '[[ $memory_outcomes == *0* && $memory_outcomes == *1* ]]'
fi

# Names and messages that are not UTF-8 still make valid JSON.
prepare
name=$'bad\xff\xfe name.mml'
cp -- "$warned" "$dir/$name"
run_in "$dir" -q -n --diagnostics-format=json "$name"
check "json, file name not UTF-8: exit status" equals "$status" 0
# (Under Wine the name reaches the program with its bad bytes already
# replaced, so only Linux sees them.)
if [ "$test_system" != windows ]; then
    check "json, file name not UTF-8: valid JSON, the name's bad bytes escaped as in text" \
        json_holds "$err" '.[0].locations[0].caret.file == "bad\\xff\\xfe name.mml"'
else
    check "json, file name not UTF-8: valid JSON" json_holds "$err" 'type == "array"'
fi
if [ "$test_system" != windows ]; then
    run_in "$dir" -q -n "$name"
    check "text, file name not UTF-8: the name's bad bytes escaped as in JSON" grep -qF \
        'bad\xff\xfe name.mml:2:' "$err"
fi
run_in "$dir" -q --diagnostics-format=json $'missing\xc3.mml'
if [ "$test_system" != windows ]; then
    check "json, missing name not UTF-8: valid JSON, the bad byte escaped" json_holds "$err" \
        '.[0].kind == "error" and (.[0].message | startswith("missing\\xc3.mml: "))'
else
    check "json, missing name not UTF-8: valid JSON" json_holds "$err" '.[0].kind == "error"'
fi
# A name holding a line feed cannot start a line that an editor would take
# for a warning of another file (no such name on Windows).
if [ "$test_system" != windows ]; then
    prepare
    name=$'x\nfake.mml:1:1: warning: forged [octave]'
    cp -- "$warned" "$dir/$name"
    run_in "$dir" -q -n "$name"
    check "file name with a line feed: no line of its own" equals \
        "$(grep -c '^fake.mml' "$err")" 0
    check "file name with a line feed: escaped" grep -qF \
        'x\nfake.mml:1:1: warning: forged [octave]:2:' "$err"
fi

# ---------------------------------------------------------------------------
# --help names every option of this file.

prepare
run_in "$dir" --help
for option in "--stdin-filename=NAME" "--diff" "--watch" "--diagnostics-format=FORMAT"; do
    check "--help names $option" holds_text "$out" "      $option"
done

# ---------------------------------------------------------------------------
# Usage errors: status 2, one line naming the option, nothing read or written.

usage_cases=(
    "--watch|--watch --diff -o out.mml song.mml"
    "--watch|--watch song.mml"
    "--watch|--watch -o - song.mml"
    "--watch|--watch -o song.mml song.mml"
    "--watch|--watch -o ./song.mml song.mml"
    "--watch|--watch -o out.mml -"
    "--diff|--diff -o out.mml song.mml"
    "--stdin-filename|--stdin-filename=x.mml song.mml"
    "--stdin-filename|--stdin-filename= -"
    "--diagnostics-format|--diagnostics-format=xml song.mml"
    "--diagnostics-format|--diagnostics-format song.mml"
    "--diff|--diff=1 song.mml"
    "--backup|--backup -"
)
for case in "${usage_cases[@]}"; do
    IFS='|' read -r option spelling <<<"$case"
    read -r -a arguments <<<"$spelling"
    prepare "$warned"
    run_in "$dir" "${arguments[@]}"
    check "$spelling: exit status" equals "$status" 2
    check "$spelling: standard output is empty" same_bytes "$out" "$empty"
    check "$spelling: the line names $option and points to --help" \
        equals "$(grep -c -F -e "\"$option\"" "$err")/$(grep -c -F '"quilvane --help"' "$err")/$(wc -l <"$err")" 1/1/1
    check "$spelling: nothing made or changed" folder_holds "$dir" song.mml
    check "$spelling: the song is untouched" same_bytes "$dir/song.mml" "$warned"
done

# ---------------------------------------------------------------------------
# --watch -o FILE: FILE follows every save, however the editor saves.

# The song's n-th version and what it becomes: each differs from the last.
version_text() { # N
    printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n; version %s\nEK1 c d > e < EKOF\n' "$1"
}
version_song() { # N FILE
    version_text "$1" >"$2"
}
version_result() { # N FILE
    printf ';;;1 = { 8 16 v12 v6 @1 @2 }\n; version %s\nv12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16\n%s' \
        "$1" "$trailer" >"$2"
}

# How long a wait for the watcher lasts at most: it polls, so this matters
# only when the watcher never gets there, or on a very loaded machine.
wait_limit=30

# Waits, at most $wait_limit seconds, until FILE has at least COUNT lines.
wait_for_lines() { # FILE COUNT
    timeout "$wait_limit" bash -c 'until [ "$(wc -l <"$1")" -ge "$2" ]; do sleep 0.05; done' _ "$1" "$2"
}

# Waits, at most $wait_limit seconds, until FILE holds EXPECTED.
becomes() { # FILE EXPECTED
    timeout "$wait_limit" bash -c 'until cmp -s -- "$1" "$2"; do sleep 0.05; done' _ "$1" "$2" && return 0
    why="after $wait_limit seconds: $(show "$1") want: $(show "$2")"
    return 1
}

# Starts quilvane --watch in FOLDER with ARGS, bounded to two minutes.
start_watch() { # FOLDER ARGS...
    local dir=$1
    shift
    (cd -- "$dir" && exec timeout 120 "$bin" "$@") >"$out" 2>"$err" </dev/null &
    watcher=$!
}

# Stops it with SIGNAL and sets `status`; 124 means it did not stop.
stop_watch() { # SIGNAL
    local signal=$1
    # Windows has no SIGTERM; there Ctrl-C, which Wine makes of SIGINT, stands
    # for it.
    [ "$test_system" == windows ] && [ "$signal" == TERM ] && signal=INT
    kill "-$signal" "$watcher"
    timeout "$wait_limit" tail --pid="$watcher" -f /dev/null
    wait "$watcher"
    status=$?
    watcher=""
}

prepare
watched="$dir"
version_song 0 "$watched/song.mml"
start_watch "$watched" --watch -o out.mml song.mml
version_result 0 "$expect/result0"
check "--watch: the first run writes FILE" becomes "$watched/out.mml" "$expect/result0"

save_in_place() { # N: the new bytes over the old, no truncation (the new text is longer)
    version_song "$1" "$work/next" && dd if="$work/next" of="$watched/song.mml" conv=notrunc status=none
}
# A short pause inside this shell, for saves made of steps a moment apart: no
# process is started between the steps, so a loaded machine does not stretch
# the moment past the watcher's wait for the save to settle. It reads a pipe
# that nobody writes until the time is up.
mkfifo "$work/never_written"
exec {never_written}<>"$work/never_written"
pause() { # SECONDS
    read -r -t "$1" -u "$never_written" || true
}

save_truncate_write() { # N: emptied first, written a moment later
    : >"$watched/song.mml" && pause 0.02 && version_text "$1" >>"$watched/song.mml"
}
save_rename_over() { # N: a new file, renamed over the song
    version_song "$1" "$watched/.song.mml.swp" && mv "$watched/.song.mml.swp" "$watched/song.mml"
}
save_delete_create() { # N: deleted, and made again a while later
    rm "$watched/song.mml" && pause 0.5 && version_song "$1" "$watched/song.mml"
}
save_backup_rename() { # N: the old song renamed to a backup, a new one written
    mv "$watched/song.mml" "$watched/song.mml~" && version_song "$1" "$watched/song.mml" &&
        rm "$watched/song.mml~"
}
saves=(save_in_place save_truncate_write save_rename_over save_delete_create save_backup_rename)
version=0
for save in "${saves[@]}"; do
    version=$((version + 10))
    "$save" "$version"
    version_result "$version" "$expect/result$version"
    check "--watch, ${save#save_}: FILE follows" becomes "$watched/out.mml" "$expect/result$version"
done

# A save with a mistake is reported, and the watch goes on.
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e EKOF v12@1 f\n' >"$watched/song.mml"
check "--watch, a song with a warning: FILE follows" becomes "$watched/out.mml" "$warned_result"
version_song 99 "$watched/song.mml"
version_result 99 "$expect/result99"
check "--watch, after it: FILE follows" becomes "$watched/out.mml" "$expect/result99"
# Other files in the folder, FILE among them, wake nothing: a while after
# another file is written, the song is saved, and once FILE follows, the song's
# run is the only one since. (The watch runs one thing at a time, so a run the
# other file started would come before.)
wait_for_lines "$out" $((4 + ${#saves[@]} + 3))
lines_before=$(wc -l <"$out")
printf 'other\n' >"$watched/other.mml"
pause 0.5
version_song 100 "$watched/song.mml"
version_result 100 "$expect/result100"
check "--watch, a save after another file was written: FILE follows" becomes "$watched/out.mml" \
    "$expect/result100"
wait_for_lines "$out" $((lines_before + 1))
check "--watch: another file in the folder starts no run" equals "$(wc -l <"$out")" "$((lines_before + 1))"

stop_watch TERM
check "--watch, SIGTERM: exit status 0" equals "$status" 0
check "--watch: the warning was reported" equals "$(cat "$err")" "$(warning_of song.mml)"
# One status line per run, and one run per save: a save settles before it is read.
status_pattern='^\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\] song\.mml: 1 block expanded, [01] warnings?; out\.mml written$'
check "--watch: a status line per run" equals \
    "$(grep -c -E -e "$status_pattern" "$out")/$(wc -l <"$out")" "$((${#saves[@]} + 4))/$((${#saves[@]} + 4 + 4))"
check "--watch: the banner first" equals "$(head -n 4 -- "$out")" "$(cat "$banner")"
check "--watch: the run with the warning says so" holds_text "$out" '] song.mml: 1 block expanded, 1 warning; out.mml written'

# Ctrl-C ends it cleanly too; a song that cannot be read, or whose warnings
# are errors, is reported and waited on; JSON comes as one document per run.
prepare
watched="$dir"
start_watch "$watched" -q -W --diagnostics-format=json --watch -o out.mml song.mml
wait_for_lines "$out" 2
check "--watch, no song yet: reported as not expanded" holds_text "$out" '] song.mml: not expanded; waiting for the next save'
cp -- "$warned" "$watched/song.mml"
wait_for_lines "$out" 3
check "--watch -W, warned song: not written" holds_text "$out" '] song.mml: 1 block expanded, 1 warning; out.mml not written'
check "--watch -W, warned song: FILE not made" folder_holds "$watched" song.mml
version_song 1 "$watched/song.mml"
version_result 1 "$expect/result1"
check "--watch -W, the song mended: FILE written" becomes "$watched/out.mml" "$expect/result1"
stop_watch INT
check "--watch, SIGINT: exit status 0" equals "$status" 0
check "--watch json: one document per run, each valid" equals \
    "$(jq -c '[.[].kind]' "$err" | tr '\n' ' ')" '["error"] ["error","error"] [] '

# A song that is a link into another folder: saves where it points are seen.
prepare
mkdir "$dir/songs" "$dir/here"
version_song 1 "$dir/songs/real.mml"
ln -s ../songs/real.mml "$dir/here/song.mml"
start_watch "$dir/here" -q --watch -o out.mml song.mml
check "--watch, song behind a link: the first run" becomes "$dir/here/out.mml" "$expect/result1"
version_song 2 "$dir/songs/.real.mml.new" && mv "$dir/songs/.real.mml.new" "$dir/songs/real.mml"
version_result 2 "$expect/result2"
check "--watch, song behind a link: a save where it points" becomes "$dir/here/out.mml" "$expect/result2"
stop_watch TERM
check "--watch, song behind a link: exit status 0" equals "$status" 0

# ---------------------------------------------------------------------------
# Out of memory in a song with thousands of warnings, in each form of
# report: a sweep of memory limits (ulimit -v) from the least the binary
# starts with (below it the loader or the C++ runtime fails before the
# program runs) to enough for the whole run. Every run either succeeds or
# fails with status 1, the failure said in the report's form (one line, or one
# JSON document that ends with it), and writes nothing; never a crash. A
# sanitized build reserves more address space than any limit here and is
# skipped.

oom_song="$work/oom.mml"
{
    printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n'
    for _ in $(seq 20000); do printf 'EK0 EK1 c d e EKOF EK0 EK0 '; done
    printf '\n'
} >"$oom_song"
oom_line='quilvane: out of memory; nothing is written'
oom_song_line='quilvane: song.mml: out of memory; nothing is written'

no_sweep_failures() {
    [ "$failures" -eq 0 ] && return 0
    why="$failures runs, the last at $oom_why"
    return 1
}

run_limited() { # LIMIT-KB ARGS...
    local limit=$1
    shift
    (ulimit -v "$limit" && cd -- "$dir" && exec timeout "$run_limit" "$bin" "$@") >"$out" 2>"$err" </dev/null
    status=$?
}

prepare "$oom_song"
least=2000
# (The shell's own word on a binary killed at start-up is kept out too.)
starts_under() { # LIMIT-KB
    { (ulimit -v "$1" && "$bin" --version) >/dev/null 2>&1; } 2>/dev/null
}
while [ "$test_system" != windows ] && [ "$least" -le 200000 ] && ! starts_under "$least"; do
    least=$((least + 1000))
done
if [ "$test_system" == windows ]; then
    skip "out of memory under ulimit -v" "Wine needs more memory than any limit that tells anything"
elif [ "$least" -gt 200000 ]; then
    skip "out of memory under ulimit -v" "the binary does not start under a 200 MB limit (a sanitized build)"
else
    for form in text json; do
        options=(-q -o out.mml song.mml)
        [ "$form" = json ] && options=(--diagnostics-format=json "${options[@]}")
        failures=0
        succeeded=0
        out_of_memory=0
        for limit in $(seq "$least" 3000 $((least + 150000))); do
            rm -f -- "$dir/out.mml"
            run_limited "$limit" "${options[@]}"
            case $form:$status in
            text:0 | json:0)
                succeeded=$((succeeded + 1))
                [ "$form" = text ] || jq -e 'type == "array"' "$err" >/dev/null 2>&1 || {
                    failures=$((failures + 1)); oom_why="$limit KB: not one document: $(show "$err")"; }
                ;;
            text:1)
                out_of_memory=$((out_of_memory + 1))
                last_line=$(tail -n 1 -- "$err")
                [ "$last_line" = "$oom_line" ] || [ "$last_line" = "$oom_song_line" ] &&
                    [ ! -e "$dir/out.mml" ] || {
                    failures=$((failures + 1)); oom_why="$limit KB: $(show "$err")"; }
                ;;
            json:1)
                out_of_memory=$((out_of_memory + 1))
                jq -e '.[-1] | . == {"kind": "error", "message": "out of memory; nothing is written",
                                     "locations": [], "children": [], "column-origin": 1} or
                                 . == {"kind": "error", "message": "song.mml: out of memory; nothing is written",
                                     "locations": [], "children": [], "column-origin": 1}' "$err" >/dev/null 2>&1 &&
                    [ "$(wc -l <"$err")" -eq 1 ] && [ ! -e "$dir/out.mml" ] || {
                    failures=$((failures + 1)); oom_why="$limit KB: $(show "$err")"; }
                ;;
            *)
                failures=$((failures + 1))
                oom_why="$limit KB: exit status $status: $(show "$err")"
                ;;
            esac
        done
        check "out of memory ($form): status 1 and the failure in the report's form, or success" \
            no_sweep_failures
        check "out of memory ($form): the sweep runs out of memory at least once" \
            test "$out_of_memory" -gt 0
        check "out of memory ($form): the sweep succeeds at least once" test "$succeeded" -gt 0
    done
fi

# The status lines in the watcher's standard output: one per run.
status_lines() {
    grep -c -E -e '^\[[0-9:]{8}\] song\.mml: ' "$out"
}

# A log written every 0.05 s beside the song, for as long as the checks take:
# the song's saves are read all the same, and the log starts no run.
prepare
watched="$dir"
version_song 1 "$watched/song.mml"
start_watch "$watched" -q --watch -o out.mml song.mml
check "--watch, a log beside the song: the first run" becomes "$watched/out.mml" "$expect/result1"
timeout $((2 * wait_limit)) bash -c 'while :; do echo tick >>"$0"; read -r -t 0.05 -u "$1" || true; done' \
    "$watched/build.log" "$never_written" &
logger=$!
timeout "$wait_limit" bash -c 'until [ -s "$0" ]; do sleep 0.05; done' "$watched/build.log"
version_song 2 "$watched/.song.mml.new" && mv "$watched/.song.mml.new" "$watched/song.mml"
check "--watch, a log written beside the song: the save is read while the log goes on" \
    becomes "$watched/out.mml" "$expect/result2"
check "--watch, a log written beside the song: it was still being written" kill -0 "$logger"
kill "$logger"
wait "$logger"
logger=""
wait_for_lines "$out" 2
stop_watch TERM
check "--watch, a log written beside the song: exit status 0" equals "$status" 0
check "--watch, a log written beside the song: one run per save, none for the log" \
    equals "$(status_lines)" 2

# A song that is a link, re-pointed to a song in another folder: saves there
# are seen, and saves where it led before wake nothing; the same for a link
# halfway along a chain, except on Windows, where the watch follows the song's
# own link and the end of the chain but not the links between.
version_result 3 "$expect/result3"
chains=(direct "through a second link")
[ "$test_system" == windows ] && chains=(direct)
for chain in "${chains[@]}"; do
    prepare
    mkdir "$dir/songs" "$dir/other" "$dir/here" "$dir/middle"
    version_song 1 "$dir/songs/real.mml"
    version_song 2 "$dir/other/real.mml"
    repointed="$dir/here/song.mml"
    if [ "$chain" == direct ]; then
        ln -s ../songs/real.mml "$dir/here/song.mml"
    else
        ln -s ../songs/real.mml "$dir/middle/link.mml"
        ln -s ../middle/link.mml "$dir/here/song.mml"
        repointed="$dir/middle/link.mml"
    fi
    start_watch "$dir/here" -q --watch -o out.mml song.mml
    check "--watch, link re-pointed ($chain): the first run" becomes "$dir/here/out.mml" "$expect/result1"
    # As an editor or ln -sf does it: a new link renamed over the old one.
    ln -s ../other/real.mml "$repointed.new" && mv -T "$repointed.new" "$repointed"
    check "--watch, link re-pointed ($chain): the song it leads to now is read" \
        becomes "$dir/here/out.mml" "$expect/result2"
    version_song 3 "$dir/other/.real.mml.new" && mv "$dir/other/.real.mml.new" "$dir/other/real.mml"
    check "--watch, link re-pointed ($chain): a save where it leads now" \
        becomes "$dir/here/out.mml" "$expect/result3"
    wait_for_lines "$out" 3
    lines_before=$(status_lines)
    version_song 4 "$dir/songs/real.mml"
    # That nothing happens cannot be polled for. A run the old folder set off
    # would start within the settle time after this save; a second later it
    # would have printed its line on an idle machine, and on a loaded one it
    # could only come late, which lets the check pass, never fail it. That the
    # old folder is let go is shown without any wait, at the source of the
    # events, by the driver tests.
    pause 1
    check "--watch, link re-pointed ($chain): a save where it led before starts no run" \
        equals "$(status_lines)" "$lines_before"
    stop_watch TERM
    check "--watch, link re-pointed ($chain): exit status 0" equals "$status" 0
done

report
