#!/usr/bin/env bash
# The README's examples and commands, run as a reader copies them, with the
# program for "quilvane":
#   - the worked example: the song shown becomes the result shown, with the
#     warning shown, under a plain run;
#   - every line of the everyday commands, in order, on that song (the
#     --watch line in the background, ended with Ctrl-C's SIGINT), with what
#     its comment promises;
#   - the in-place lines, each on a fresh copy;
#   - a --diff of a song in a folder, applied by "patch -p0".
#
#   bash run_readme_examples.sh <path-to-quilvane> <README.md>

set -u
here=$(dirname -- "$(readlink -f -- "$0")")
source "$here/../end_to_end/checks.sh"
source "$here/documented_text.sh"

require_arguments 2 "bash run_readme_examples.sh <path-to-quilvane> <README.md>" "$@"
bin=$(readlink -f -- "$1")
readme=$(readlink -f -- "$2")
require_executable "$bin"

work=$(mktemp -d)
watcher=""
trap '[ -n "$watcher" ] && kill -KILL "$watcher" 2>/dev/null; rm -rf "$work"' EXIT
out="$work/out"
err="$work/err"
mkdir "$work/expect"
write_banner "$work/expect/banner"

song="$work/expect/song.mml"
result="$work/expect/result.mml"
warnings="$work/expect/warnings"
block_after_marker "$readme" '<!-- example song' >"$song"
# The result ends with the trailer, which has no line end of its own.
block_after_marker "$readme" '<!-- example result' | head -c -1 >"$result"
block_after_marker "$readme" '<!-- example warnings' >"$warnings"
check "the README shows the example's song" test -s "$song"
check "the README's example result ends with the trailer" equals "$(tail -n 1 "$result")" "$trailer"

# The worked example.
prepare "$song"
run_in "$dir" song.mml
check_outputs "the worked example" 0 "$work/expect/banner" "$warnings"
check "the worked example: the song becomes the result shown" same_bytes "$dir/song.mml" "$result"
touch -d "$old_time" -- "$dir/song.mml"
run_in "$dir" song.mml
check "a rewritten song has no definitions left: a second run leaves it alone" \
    untouched "$dir/song.mml" "$result"

# One documented command line: its comment cut off, "quilvane" the program.
# Runs in FOLDER under bash, as typed; sets `status`.
run_documented() { # FOLDER LINE
    local command=${2%%#*}
    command=${command//quilvane /\"\$bin\" }
    (cd -- "$1" && bin=$bin timeout "$run_limit" bash -c "$command") >"$out" 2>"$err" </dev/null
    status=$?
}

# Every song that the watch writes is the result; polled, at most 20 s.
wait_for_result() { # FILE
    local tries
    for ((tries = 0; tries < 200; tries++)); do
        cmp -s -- "$1" "$result" && return 0
        sleep 0.1
    done
    why="$1 never became the result"
    return 1
}

prepare "$song"
everyday=0
while IFS= read -r line; do
    everyday=$((everyday + 1))
    case $line in
        *--watch*)
            # Started in a process group of its own, so that SIGINT is not
            # ignored as it is for a background command without job control.
            rm -f -- "$dir/song.out.mml"
            set -m
            (cd -- "$dir" && command=${line%%#*} && exec bash -c "exec ${command//quilvane /\"$bin\" }") \
                >"$out" 2>"$err" </dev/null &
            watcher=$!
            set +m
            check "--watch writes the result" wait_for_result "$dir/song.out.mml"
            kill -INT "$watcher"
            wait "$watcher"
            status=$?
            watcher=""
            check "Ctrl-C ends --watch with status 0" equals "$status" 0
            check "--watch leaves the song as it is" untouched "$dir/song.mml" "$song"
            continue
            ;;
    esac
    # Dated, so that a check can tell what the line wrote.
    touch -d "$old_time" -- "$dir"/*
    run_documented "$dir" "$line"
    # --diff's status is diff's: 1, since the song would change.
    wanted_status=0
    case $line in *--diff*) wanted_status=1 ;; esac
    check "everyday line $everyday ends with status $wanted_status: $line" equals "$status" "$wanted_status"
    case $line in
        *' -o song.out.mml song.mml'*)
            check "-o writes the result" same_bytes "$dir/song.out.mml" "$result"
            check "-o leaves the song as it is" untouched "$dir/song.mml" "$song"
            ;;
        *--diff*)
            check "--diff writes a diff" test -s "$dir/preview.diff"
            check "--diff leaves the song as it is" untouched "$dir/song.mml" "$song"
            ;;
        patch*)
            check "patch -p0 makes the song the result" same_bytes "$dir/song.mml" "$result"
            ;;
        *' -n '*)
            check "-n writes nothing" untouched "$dir/song.out.mml" "$result"
            check "-n leaves the song as it is" untouched "$dir/song.mml" "$result"
            ;;
        *' - < song.mml > song.out.mml'*)
            check "the filter writes the result of the song, expanded before" \
                same_bytes "$dir/song.out.mml" "$result"
            ;;
        *)
            why="no check for this line"
            check "everyday line $everyday is checked: $line" false
            ;;
    esac
done < <(block_after_marker "$readme" '<!-- everyday use')
check "the README shows six everyday commands" equals "$everyday" 6

# The in-place lines, each on a fresh copy of the song.
in_place=0
while IFS= read -r line; do
    in_place=$((in_place + 1))
    prepare "$song"
    run_documented "$dir" "$line"
    check "in-place line $in_place ends with status 0: $line" equals "$status" 0
    check "in-place line $in_place rewrites the song" same_bytes "$dir/song.mml" "$result"
    case $line in
        *' -b '*)
            # Whatever its name, the one other file holds the old song.
            backups=("$dir"/song.mml?*)
            check "-b keeps one backup beside the song" equals "${#backups[@]}" 1
            check "the backup holds the old song" same_bytes "${backups[0]}" "$song"
            ;;
        *)
            check "a plain rewrite leaves nothing beside the song" folder_holds "$dir" song.mml
            ;;
    esac
done < <(block_after_marker "$readme" '<!-- in place')
check "the README shows two in-place commands" equals "$in_place" 2

# "patch -p0" is what applies a diff of a song in a folder.
prepare
mkdir "$dir/songs"
cp -- "$song" "$dir/songs/song.mml"
run_documented "$dir" "quilvane --diff songs/song.mml > preview.diff"
check "a diff of songs/song.mml that would change it has status 1" equals "$status" 1
run_documented "$dir" "patch -p0 < preview.diff"
check "a diff of songs/song.mml applies with patch -p0" equals "$status" 0
check "patch -p0 makes songs/song.mml the result" same_bytes "$dir/songs/song.mml" "$result"

report
