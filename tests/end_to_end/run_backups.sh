#!/usr/bin/env bash
# End-to-end tests of -b, --backup[=SUFFIX], through the binary.
#
#   bash run_backups.sh <path-to-quilvane>
#
# Every case runs in a fresh folder under one temporary folder, removed on
# exit. The copy that stands in where no second name can be made is reached as
# root, in a mount namespace without /proc; elsewhere it is skipped with a
# message. Prints one line per failed check and ends with "N passed, N failed".

set -u
source "$(dirname -- "$(readlink -f -- "$0")")/checks.sh"

require_arguments 1 "bash run_backups.sh <path-to-quilvane>" "$@"
require_executable "$1"
bin=$(readlink -f -- "$1")

work=$(mktemp -d)
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"

expect="$work/expect"
mkdir "$expect"
empty="$expect/empty"
: >"$empty"

song="$expect/song.mml"
song_result="$expect/song.result"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e < EKOF\n' >"$song"
printf ';;;1 = { 8 16 v12 v6 @1 @2 }\nv12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16\n%s' \
    "$trailer" >"$song_result"
plain="$expect/plain.mml"
printf '; no echo here\nA t150 o4 l8 EK1 c d > e EKOF r4\n' >"$plain"
older="$expect/older"
printf 'an older backup\n' >"$older"

out="$work/stdout"
err="$work/stderr"
status=0
run_options=(-q)

inode() { stat -c %i -- "$1"; }

# ---------------------------------------------------------------------------
# The old song kept under its name and the suffix: the very file that was
# read, given a second name, so nothing is copied.

for case in "-b|song.mml.orig" "--backup|song.mml.orig" "--backup=.bak|song.mml.bak" \
    "--backup=~|song.mml~"; do
    spelling=${case%|*}
    backup=${case#*|}
    prepare "$song"
    chmod 640 "$dir/song.mml"
    before=$(inode "$dir/song.mml")
    run_in "$dir" "$spelling" song.mml
    check "$spelling: exit status" equals "$status" 0
    check "$spelling: standard error is empty" same_bytes "$err" "$empty"
    check "$spelling: the song is rewritten" same_bytes "$dir/song.mml" "$song_result"
    check "$spelling: $backup holds the old song" untouched "$dir/$backup" "$song"
    check "$spelling: $backup is the old file itself" equals "$(inode "$dir/$backup")" "$before"
    check "$spelling: $backup keeps its mode" equals "$(stat -c %a -- "$dir/$backup")" 640
    check "$spelling: nothing else" folder_holds "$dir" song.mml "$backup"
done

# An older backup is replaced.
prepare "$song"
cp -- "$older" "$dir/song.mml.orig"
run_in "$dir" -b song.mml
check "older backup: exit status" equals "$status" 0
check "older backup: replaced by the old song" untouched "$dir/song.mml.orig" "$song"
check "older backup: nothing else" folder_holds "$dir" song.mml song.mml.orig

# -o FILE: an existing FILE is backed up, a new one is not, and the song is
# never touched.
prepare "$song"
cp -- "$older" "$dir/out.mml"
run_in "$dir" -b -o out.mml song.mml
check "-b -o existing FILE: exit status" equals "$status" 0
check "-b -o existing FILE: written" same_bytes "$dir/out.mml" "$song_result"
check "-b -o existing FILE: its old contents kept" same_bytes "$dir/out.mml.orig" "$older"
check "-b -o existing FILE: the song is untouched" untouched "$dir/song.mml" "$song"
check "-b -o existing FILE: nothing else" folder_holds "$dir" out.mml out.mml.orig song.mml

prepare "$song"
run_in "$dir" -b -o out.mml song.mml
check "-b -o new FILE: exit status" equals "$status" 0
check "-b -o new FILE: no backup of what never was" folder_holds "$dir" out.mml song.mml

# A song without "@EK" is not replaced, so it gets no backup; nor does -n
# write one.
prepare "$plain"
run_in "$dir" -b song.mml
check "-b, song without @EK: exit status" equals "$status" 0
check "-b, song without @EK: untouched" untouched "$dir/song.mml" "$plain"
check "-b, song without @EK: no backup" folder_holds "$dir" song.mml

prepare "$song"
run_in "$dir" -b -n song.mml
check "-b -n: exit status" equals "$status" 0
check "-b -n: nothing written, no backup" folder_holds "$dir" song.mml
check "-b -n: the song is untouched" untouched "$dir/song.mml" "$song"

# ---------------------------------------------------------------------------
# A backup that cannot be made stops the run: nothing is written, status 1.

prepare "$song"
mkdir "$dir/song.mml.orig"
run_in "$dir" -b song.mml
check "backup name taken by a folder: exit status" equals "$status" 1
check "backup name taken by a folder: one line" equals "$(cat "$err")" \
    "quilvane: song.mml: the backup song.mml.orig cannot be made: is a folder; the file is unchanged"
check "backup name taken by a folder: the song is untouched" untouched "$dir/song.mml" "$song"
check "backup name taken by a folder: nothing else" folder_holds "$dir" song.mml song.mml.orig

prepare "$song"
long_name="$(printf 'n%.0s' $(seq 251)).mml"
mv -- "$dir/song.mml" "$dir/$long_name"
run_in "$dir" -b "$long_name"
check "backup name too long: exit status" equals "$status" 1
check "backup name too long: says so" equals "$(cat "$err")" \
    "quilvane: $long_name: the backup $long_name.orig cannot be made: File name too long; the file is unchanged"
check "backup name too long: the song is untouched" untouched "$dir/$long_name" "$song"
check "backup name too long: nothing else" folder_holds "$dir" "$long_name"

# A folder that takes no new file takes no backup either, even though the
# song itself could be rewritten in place.
if [ "$test_system" == windows ]; then
    skip "locked folder" "Wine runs as the user who owns its prefix"
elif [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id -u nobody >/dev/null 2>&1 &&
    getent group nogroup >/dev/null; then
    mkdir "$work/bin"
    cp -- "$bin" "$work/bin/quilvane"
    chmod 755 "$work/bin" "$work/bin/quilvane"
    prepare "$song"
    chown nobody "$dir/song.mml"
    chmod 755 "$dir"
    (cd -- "$dir" && exec timeout 10 setpriv --reuid=nobody --regid=nogroup --clear-groups \
        "$work/bin/quilvane" -q -b song.mml) >"$out" 2>"$err" </dev/null
    status=$?
    check "locked folder: exit status" equals "$status" 1
    check "locked folder: one line" equals "$(cat "$err")" \
        "quilvane: song.mml: the backup song.mml.orig cannot be made: Permission denied; the file is unchanged"
    check "locked folder: the song is untouched" untouched "$dir/song.mml" "$song"
    check "locked folder: nothing else" folder_holds "$dir" song.mml
else
    skip "locked folder" "needs root and setpriv with user nobody"
fi

# ---------------------------------------------------------------------------
# Where no second name can be made (here: no /proc to name the open file by),
# the backup is a copy, with the old file's mode.

if [ "$test_system" == windows ]; then
    skip "copied backup" "Windows names no open file through /proc"
elif grep -q -a __asan_init "$bin"; then
    skip "copied backup" "the sanitizers' runtime cannot start without /proc"
elif [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    for spelling in -b --backup=.bak; do
        backup=song.mml.orig
        [ "$spelling" = --backup=.bak ] && backup=song.mml.bak
        prepare "$song"
        cp -- "$older" "$dir/$backup"
        chmod 604 "$dir/song.mml"
        before=$(inode "$dir/song.mml")
        (cd -- "$dir" && exec unshare -m sh -c 'umount -l /proc && exec timeout 10 "$@"' copy \
            "$bin" -q "$spelling" song.mml) >"$out" 2>"$err" </dev/null
        status=$?
        check "copied backup $spelling: exit status" equals "$status" 0
        check "copied backup $spelling: standard error is empty" same_bytes "$err" "$empty"
        check "copied backup $spelling: the song is rewritten" same_bytes "$dir/song.mml" "$song_result"
        check "copied backup $spelling: the older backup replaced by the old song" \
            same_bytes "$dir/$backup" "$song"
        check "copied backup $spelling: a copy, not the old file" \
            eval '[ "$(inode "$dir/$backup")" != "$before" ]'
        check "copied backup $spelling: the old file's mode" equals "$(stat -c %a -- "$dir/$backup")" 604
        check "copied backup $spelling: nothing else" folder_holds "$dir" song.mml "$backup"
    done
else
    skip "copied backup" "needs root and a mount namespace"
fi

# ---------------------------------------------------------------------------
# Usage errors: status 2, one line naming the option, nothing touched.

usage_cases=(
    "-b -o -"
    "--backup -o -"
    "--backup=.bak --output=-"
    "--backup= song.mml"
    "--backup=a/b song.mml"
)
for spelling in "${usage_cases[@]}"; do
    read -r -a arguments <<<"$spelling"
    prepare "$song"
    [ "${arguments[-1]}" = song.mml ] || arguments+=(song.mml)
    run_in "$dir" "${arguments[@]}"
    check "$spelling: exit status" equals "$status" 2
    check "$spelling: standard output is empty" same_bytes "$out" "$empty"
    check "$spelling: one line naming the option" eval \
        '[ "$(wc -l <"$err")" -eq 1 ] && grep -q -F "option \"--backup\"" "$err"'
    check "$spelling: the song is untouched" untouched "$dir/song.mml" "$song"
    check "$spelling: nothing else" folder_holds "$dir" song.mml
done

prepare "$song"
run_in "$dir" --help
check "--help names -b, --backup[=CONTROL]" grep -q -F -- "  -b, --backup[=CONTROL] " "$out"
check "--help names -S, --suffix=SUFFIX" grep -q -F -- "  -S, --suffix=SUFFIX " "$out"

# ---------------------------------------------------------------------------
# GNU's methods: numbered backups one past the highest, "existing" numbered
# once there are numbered backups, VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX.

numbered_cases=(
    "--backup=numbered||song.mml.~1~"
    "--backup=t|song.mml.~1~ song.mml.~9~|song.mml.~10~"
    "-b|song.mml.~2~|song.mml.~3~"
    "--backup=existing|song.mml.orig|song.mml.orig"
    "--backup=simple|song.mml.~2~|song.mml.orig"
    "-S .bak|song.mml.~2~|song.mml.~3~"
    "--backup=simple -S .bak||song.mml.bak"
    "VERSION_CONTROL=numbered -b||song.mml.~1~"
    "VERSION_CONTROL=never SIMPLE_BACKUP_SUFFIX=~ -b|song.mml.~1~|song.mml~"
)
for case in "${numbered_cases[@]}"; do
    IFS='|' read -r spelling older wanted <<<"$case"
    read -r -a words <<<"$spelling"
    variables=()
    options=()
    for word in "${words[@]}"; do
        case $word in [A-Z]*=*) variables+=("$word") && continue ;; esac
        options+=("$word")
    done
    prepare "$song"
    for name in $older; do printf 'older\n' >"$dir/$name"; done
    (cd -- "$dir" && exec env ${variables[@]+"${variables[@]}"} timeout 10 "$bin" -q \
        "${options[@]}" song.mml) >"$out" 2>"$err" </dev/null
    status=$?
    check "$spelling: exit status" equals "$status" 0
    check "$spelling: standard error is empty" same_bytes "$err" "$empty"
    check "$spelling: the song is rewritten" same_bytes "$dir/song.mml" "$song_result"
    check "$spelling: $wanted holds the old song" same_bytes "$dir/$wanted" "$song"
    # shellcheck disable=SC2086
    check "$spelling: nothing else" folder_holds "$dir" $(printf '%s\n' song.mml $older "$wanted" | sort -u)
done

# Words meant for -b that stand apart from it are said, not misread.
for spelling in "-b.bak song.mml" "--backup .bak song.mml" "--backup numbered song.mml" \
    "--backup=numbred song.mml"; do
    read -r -a arguments <<<"$spelling"
    prepare "$song"
    run_in "$dir" "${arguments[@]}"
    check "$spelling: exit status" equals "$status" 2
    check "$spelling: one line" eval '[ "$(wc -l <"$err")" -eq 1 ]'
    check "$spelling: the song is untouched" untouched "$dir/song.mml" "$song"
    check "$spelling: nothing else" folder_holds "$dir" song.mml
done

report
