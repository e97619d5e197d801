#!/usr/bin/env bash
# Running out of memory at every allocation of a run, in every mode.
#
#   bash run_allocation_sweep.sh <path-to-quilvane> <path-to-fault-injection-library>
#
# For a small song, each mode is run once for every N from 1 to past the
# run's last allocation with the Nth allocation failing (the run may recover
# from it or fail), and for every third N again with the Nth and every later
# one failing (the run must fail cleanly, taking no more memory). For a large song, whose
# result is flushed on a thread of its own, N is sampled across the run.
# Every run must end with an exit status (never a signal), the song whole
# (as it was, or its whole result where the run writes it), the output and
# the backup whole or not there, no temporary file left, and a report in its
# form: lines of text, or one JSON document that jq parses. Prints one line
# per failed check and ends with "N passed, N failed".

set -u
source "$(dirname -- "$(readlink -f -- "$0")")/../end_to_end/checks.sh"

require_arguments 2 \
    "bash run_allocation_sweep.sh <path-to-quilvane> <path-to-fault-injection-library>" "$@"
require_executable "$1"
bin=$(readlink -f -- "$1")
injection=$(readlink -f -- "$2")
if grep -q -a __asan_init "$bin"; then
    skip "allocation sweep" "a sanitized binary has an allocator of its own"
    report
    exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
run_limit=60
trailer=';buffer zone, due to unknown circumstances, this is needed'

small="$work/small.mml"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nA o4 l8 v12 @1\nA EK1 c e > g EKOF c d\nB EK1 c8 d EKOF\n' >"$small"
# Large enough that its result (about 6 MB) is flushed in the background.
large="$work/large.mml"
{ printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n'; yes 'A o4 EK1 c d e f g a b > c < EKOF r4' | head -n 50000; } \
    >"$large"
older="$work/older"
printf 'older output\n' >"$older"

# The modes: a name, then the arguments after -q. "IN" stands for standard
# input from the song, and the outcome is read from standard output.
modes=(
    "in-place|song.mml"
    "in-place-json|--diagnostics-format=json song.mml"
    "backup|-b song.mml"
    "output-backup|-b -o out.mml song.mml"
    "restore|--restore -o out.mml song.mml"
    "diff|--diff song.mml"
    "check-json|-n --diagnostics-format=json song.mml"
    "filter|-o - -"
    "fix|-b --fix song.mml"
)

dir="$work/run"
fired="$work/fired"
problems=0
first_problem=""

problem() { # TEXT
    problems=$((problems + 1))
    [ -n "$first_problem" ] || first_problem=$1
}

# The expected results of a song in each mode, from runs without faults.
expect_results() { # SONG
    local mode name arguments
    for mode in "${modes[@]}"; do
        name=${mode%%|*}
        arguments=${mode#*|}
        rm -rf "$dir" && mkdir "$dir" && cp -- "$1" "$dir/song.mml" && cp -- "$older" "$dir/out.mml"
        # shellcheck disable=SC2086
        (cd "$dir" && exec "$bin" -q ${arguments//IN/} <song.mml >stdout 2>/dev/null)
        case $name in
        in-place* | backup | fix) cp -- "$dir/song.mml" "$work/$name.expected" ;;
        output-backup | restore) cp -- "$dir/out.mml" "$work/$name.expected" ;;
        diff | filter) cp -- "$dir/stdout" "$work/$name.expected" ;;
        check-json) cp -- "$1" "$work/$name.expected" ;;
        esac
    done
}

# One run of a mode with the given fault; returns 0 when the fault struck.
run_with_fault() { # SONG MODE FAULT
    local name=${2%%|*} arguments=${2#*|}
    rm -rf "$dir" && mkdir "$dir" && cp -- "$1" "$dir/song.mml" && cp -- "$older" "$dir/out.mml"
    rm -f -- "$fired"
    # shellcheck disable=SC2086
    (cd "$dir" && LD_PRELOAD="$injection" QUILVANE_FAULT_ALLOCATION="$3" \
        QUILVANE_FAULT_ALLOCATION_FIRED="$fired" exec timeout "$run_limit" "$bin" -q $arguments \
        <song.mml >stdout 2>stderr)
    local status=$? label="$name, allocation $3"
    case $status in
    0 | 1 | 2) ;;
    *) problem "$label: exit status $status: $(show "$dir/stderr")" ;;
    esac
    local leftovers
    leftovers=$(cd "$dir" && ls -A | grep -c '^\.quilvane-')
    [ "$leftovers" -eq 0 ] || problem "$label: a temporary file is left"
    case $name in
    *json*) jq -e 'type == "array"' "$dir/stderr" >/dev/null 2>&1 ||
        problem "$label: not one JSON document: $(show "$dir/stderr")" ;;
    *) grep -qvE '^(quilvane: |(song\.mml|<stdin>):[0-9]+:[0-9]+: warning: |[ 0-9]+\|)' "$dir/stderr" &&
        problem "$label: a line that is neither an error nor a warning: $(show "$dir/stderr")" ;;
    esac
    # The song whole, and what the run writes whole or untouched.
    local expected="$work/$name.expected"
    case $name in
    in-place* | backup | fix)
        cmp -s "$dir/song.mml" "$1" || cmp -s "$dir/song.mml" "$expected" ||
            problem "$label: the song is neither as it was nor its result"
        if [ "$status" -eq 0 ]; then
            cmp -s "$dir/song.mml" "$expected" || problem "$label: status 0 but not the result"
        fi
        if { [ "$name" = backup ] || [ "$name" = fix ]; } && cmp -s "$dir/song.mml" "$expected"; then
            cmp -s "$dir/song.mml.orig" "$1" || problem "$label: replaced without its backup"
        fi
        if [ "$name" = fix ] && [ "$status" -ne 0 ] && grep -q 'fixed$' "$dir/stdout"; then
            problem "$label: a failure claims its fixes: $(show "$dir/stdout")"
        fi
        ;;
    output-backup | restore)
        cmp -s "$dir/song.mml" "$1" || problem "$label: the song changed"
        cmp -s "$dir/out.mml" "$older" || cmp -s "$dir/out.mml" "$expected" ||
            problem "$label: the output is neither as it was nor the result"
        if [ "$status" -eq 0 ]; then
            cmp -s "$dir/out.mml" "$expected" || problem "$label: status 0 but not the result"
        fi
        if [ -e "$dir/out.mml.orig" ]; then
            cmp -s "$dir/out.mml.orig" "$older" || problem "$label: the backup is not the older output"
        fi
        ;;
    diff | filter | check-json)
        cmp -s "$dir/song.mml" "$1" || problem "$label: the song changed"
        if [ "$name" != check-json ] && [ "$status" -le $([ "$name" = diff ] && echo 1 || echo 0) ]; then
            cmp -s "$dir/stdout" "$expected" || problem "$label: success but not the whole output"
        fi
        ;;
    esac
    [ -e "$fired" ]
}

# Every N for the small song, once alone and once with every later one.
expect_results "$small"
for mode in "${modes[@]}"; do
    name=${mode%%|*}
    problems=0
    first_problem=""
    runs=0
    for ((n = 1; ; n++)); do
        runs=$((runs + 1))
        run_with_fault "$small" "$mode" "$n" || break
        # Every later allocation failing too takes the same ways out, from
        # fewer places: every third N is enough to reach them all.
        if ((n % 3 == 1)); then run_with_fault "$small" "$mode" "$n-" || break; fi
    done
    check "small song, $name: $runs allocations failed one at a time and from there on" \
        eval "[ $problems -eq 0 ] || { why=\"$problems problems, the first: \$first_problem\"; false; }"
    check "small song, $name: the sweep reached the run's end" [ "$runs" -gt 5 ]
done

# The large song: the number of allocations found by doubling, then about
# fifteen of them across the run.
expect_results "$large"
for mode in "in-place|song.mml" "output-backup|-b -o out.mml song.mml" \
    "in-place-json|--diagnostics-format=json song.mml"; do
    name=${mode%%|*}
    total=1
    while run_with_fault "$large" "$mode" "$total"; do total=$((total * 2)); done
    problems=0
    first_problem=""
    step=$((total / 15 + 1))
    for ((n = 1; n <= total; n += step)); do
        run_with_fault "$large" "$mode" "$n"
        run_with_fault "$large" "$mode" "$n-"
    done
    check "large song, $name: allocations up to $total failed every $step" \
        eval "[ $problems -eq 0 ] || { why=\"$problems problems, the first: \$first_problem\"; false; }"
done

report
