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

# The last line of every script.
report() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
