# Checks shared by the end-to-end scripts: each counts its passes and
# failures, and a failed check prints one line saying what differed. A
# condition that fails may set `why` to say so.

passed=0
failed=0
why=""

# The Windows build runs these scripts on quilvane.exe under Wine, with
# QUILVANE_TEST_SYSTEM=windows. Windows files have no permission bits or
# owners, and there is no other user to run as: those checks are left out.
test_system=${QUILVANE_TEST_SYSTEM:-linux}

check() { # NAME CONDITION [ARGS...]
    local name=$1
    shift
    why=""
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL %s: %s\n' "$name" "${why:-"$* is false"}"
    fi
}

skip() { # NAME REASON
    printf 'skipped %s: %s\n' "$1" "$2"
}

# The first bytes of a file, escaped, on one line.
show() {
    head -c 300 -- "$1" | LC_ALL=C sed -n 'l 0' | tr '\n' ' '
}

same_bytes() { # ACTUAL EXPECTED
    if [ ! -e "$1" ]; then
        why="'$1' does not exist"
        return 1
    fi
    cmp -s -- "$1" "$2" && return 0
    why="$(cmp -- "$1" "$2" 2>&1 | head -n 1); got: $(show "$1") want: $(show "$2")"
    return 1
}

equals() { # ACTUAL EXPECTED
    [ "$1" == "$2" ] && return 0
    why="got '$1', want '$2'"
    return 1
}

# The names in a folder, hidden ones included, sorted, on one line.
folder_holds() { # FOLDER NAMES...
    local want=""
    [ $# -gt 1 ] && want=$(printf '%s\n' "${@:2}" | LC_ALL=C sort | tr '\n' ' ')
    equals "$( (cd -- "$1" && LC_ALL=C ls -A) | tr '\n' ' ')" "$want"
}

# The file's permission bits are MODE, where files have such bits.
check_mode() { # NAME FILE MODE
    if [ "$test_system" == windows ]; then
        skip "$1" "Windows files have no permission bits"
        return
    fi
    check "$1" equals "$(stat -c %a -- "$2")" "$3"
}

# FILE holds TEXT somewhere.
holds_text() { # FILE TEXT
    grep -q -F -- "$2" "$1" && return 0
    why="no '$2' in: $(show "$1")"
    return 1
}

# ---------------------------------------------------------------------------
# What the scripts share to set up and run their cases. Each script makes its
# own temporary folder, `work`, and sets `bin`, `out` and `err`.

# Exits with status 2, saying how the script is called, unless it was given
# at least COUNT arguments.
require_arguments() { # COUNT USAGE ARGS...
    local count=$1 usage=$2
    shift 2
    [ $# -ge "$count" ] && return 0
    echo "usage: $usage" >&2
    exit 2
}

# Exits with status 2 unless FILE is a program this user may run.
require_executable() { # FILE
    [ -x "$1" ] && return 0
    echo "$(basename -- "$0"): no executable at '$1'" >&2
    exit 2
}

# What every song with a definition ends with once expanded.
trailer=';buffer zone, due to unknown circumstances, this is needed'

# The banner and usage lines a run prints first.
write_banner() { # FILE
    printf '%s\n\n%s\n%s\n' 'quilvane v0.1 by Dornhelm' \
        '@EK(num) = {length | length2 | notevol | echovol | (timbre) | (timebre2)}' \
        'EK(num) <notes> EKOF' >"$1"
}

# The time `prepare` dates songs with, so `untouched` can tell that nothing
# wrote to them.
old_time='2001-02-03 04:05:06'
old_epoch=$(date -d "$old_time" +%s)

# A new folder under $work, holding FIXTURE (if given) as song.mml, dated
# $old_time.
folder_count=0
prepare() { # [FIXTURE] -> sets `dir`
    folder_count=$((folder_count + 1))
    dir="$work/case$folder_count"
    mkdir "$dir"
    if [ -n "${1:-}" ]; then
        cp -- "$1" "$dir/song.mml"
        touch -d "$old_time" -- "$dir/song.mml"
    fi
}

# The file's bytes are the fixture's and its time stamp is the one that
# `prepare` gave it: nothing wrote to it.
untouched() { # FILE FIXTURE
    same_bytes "$1" "$2" || return 1
    equals "$(stat -c %Y -- "$1")" "$old_epoch" || {
        why="modification time changed: $why"
        return 1
    }
}

# The examples in the folder $examples that come with the bytes they must
# become (NAME.expected.mml), one NAME (without ".mml") a line.
expected_examples() {
    local example name
    for example in "$examples"/*.mml; do
        case $example in *.expected.mml) continue ;; esac
        name=$(basename -- "$example" .mml)
        if [ -f "$examples/$name.expected.mml" ]; then printf '%s\n' "$name"; fi
    done
}

# The files of the example NAME: sets `example` (the song), `wanted` (what it
# becomes) and `wanted_warnings` (what it warns: NAME.warnings, else $empty).
example_files() { # NAME
    example="$examples/$1.mml"
    wanted="$examples/$1.expected.mml"
    wanted_warnings="$empty"
    if [ -f "$examples/$1.warnings" ]; then wanted_warnings="$examples/$1.warnings"; fi
}

# Runs the binary from inside FOLDER, so that names stay short and messages
# name the song as given, with `run_options` before ARGS and standard input
# from $input (else nothing). Bounded by `run_limit` seconds. Sets `status`
# and leaves the output in $out and $err.
run_limit=10
run_options=()
run_in() { # FOLDER ARGS...
    local dir=$1
    shift
    (cd -- "$dir" && exec timeout "$run_limit" "$bin" ${run_options[@]+"${run_options[@]}"} "$@") \
        >"$out" 2>"$err" <"${input:-/dev/null}"
    status=$?
}

# The last run's exit status, standard output and standard error.
check_outputs() { # LABEL STATUS STDOUT-FILE STDERR-FILE
    check "$1: exit status" equals "$status" "$2"
    check "$1: standard output" same_bytes "$out" "$3"
    check "$1: standard error" same_bytes "$err" "$4"
}

# The last line of every script.
report() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
