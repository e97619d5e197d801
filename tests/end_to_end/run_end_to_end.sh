#!/usr/bin/env bash
# End-to-end tests of the quilvane binary.
#
#   bash run_end_to_end.sh <path-to-quilvane> <path-to-examples-dir>
#
# Every case works on copies in a fresh temporary folder, which is removed on
# exit; the examples themselves are only read. Prints one line per failed
# check, a "skipped" line for each case this machine cannot run, and ends with
# "N passed, N failed". Exits non-zero if any check failed.

set -u
source "$(dirname -- "$(readlink -f -- "$0")")/checks.sh"

require_arguments 2 "bash run_end_to_end.sh <path-to-quilvane> <path-to-examples-dir>" "$@"
bin=$(readlink -f -- "$1")
examples=$(readlink -f -- "$2")
if [ ! -x "$bin" ] || [ ! -d "$examples" ]; then
    echo "run_end_to_end.sh: no executable at '$1' or no folder at '$2'" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT
# The unprivileged user must be able to reach the folders made below.
chmod 755 "$work"

mkdir "$work/expect"
banner="$work/expect/banner"
write_banner "$banner"
invalid_name="$work/expect/invalid_name"
{ cat "$banner"; printf 'Please type a valid filename.\n'; } >"$invalid_name"
empty="$work/expect/empty"
: >"$empty"

is_symlink() {
    [ -L "$1" ] && return 0
    why="'$1' is no longer a symbolic link"
    return 1
}

# ---------------------------------------------------------------------------
# Running the binary. Every run is bounded, so a blocking open cannot hang the
# suite. Sets `status` and leaves the output in $work/stdout and $work/stderr.

out="$work/stdout"
err="$work/stderr"
status=0

run() { # ARGS...
    timeout 10 "$bin" "$@" >"$out" 2>"$err" </dev/null
    status=$?
}

# Runs from inside FOLDER, as the unprivileged user when there is one.
as_user=()
user_bin=$bin
run_in_as_user() { # FOLDER ARGS...
    local dir=$1
    shift
    (cd -- "$dir" && exec timeout 10 "${as_user[@]}" "$user_bin" "$@") >"$out" 2>"$err" </dev/null
    status=$?
}

# The checks that follow every successful run.
check_clean_run() { # LABEL
    check "$1: exit status" equals "$status" 0
    check "$1: standard output is the banner and usage lines" same_bytes "$out" "$banner"
    check "$1: standard error is empty" same_bytes "$err" "$empty"
}

# ---------------------------------------------------------------------------
# The shipped examples, each run twice on a copy.

# Each example may warn; what it must say stands in NAME.warnings, with the
# name as given on the command line. The examples run from their own folder so
# that the name is just NAME.mml.
mkdir "$work/examples"
example_count=0
restore_count=0
for song in "$examples"/*.mml; do
    [ -e "$song" ] || continue
    case $song in *.expected.mml) continue ;; esac
    name=$(basename -- "$song" .mml)
    wanted="$examples/$name.expected.mml"
    [ -f "$wanted" ] || continue
    example_count=$((example_count + 1))
    copy="$work/examples/$name.mml"
    cp -- "$song" "$copy"
    wanted_warnings="$empty"
    [ -f "$examples/$name.warnings" ] && wanted_warnings="$examples/$name.warnings"

    (cd -- "$work/examples" && exec timeout 10 "$bin" "$name.mml") >"$out" 2>"$err" </dev/null
    status=$?
    check "$name.mml: exit status" equals "$status" 0
    check "$name.mml: standard output is the banner and usage lines" same_bytes "$out" "$banner"
    check "$name.mml: the warnings in $name.warnings" same_bytes "$err" "$wanted_warnings"
    check "$name.mml: rewritten as $name.expected.mml" same_bytes "$copy" "$wanted"

    # NAME.second-run.warnings: what a run on the rewritten song still warns
    # about (text after an earlier run's trailer, which no run mends); none
    # without the file.
    wanted_warnings="$empty"
    [ -f "$examples/$name.second-run.warnings" ] && wanted_warnings="$examples/$name.second-run.warnings"
    (cd -- "$work/examples" && exec timeout 10 "$bin" "$name.mml") >"$out" 2>"$err" </dev/null
    status=$?
    check "$name.mml, second run: exit status" equals "$status" 0
    check "$name.mml, second run: standard output is the banner and usage lines" same_bytes "$out" "$banner"
    check "$name.mml, second run: the warnings in $name.second-run.warnings" \
        same_bytes "$err" "$wanted_warnings"
    check "$name.mml, second run: file as the first run left it" same_bytes "$copy" "$wanted"

    # NAME.restore.expected.mml: what --restore makes of the song, without
    # the warnings about notes after a block, which it brings back.
    restored="$examples/$name.restore.expected.mml"
    [ -f "$restored" ] || continue
    restore_count=$((restore_count + 1))
    cp -- "$song" "$copy"
    (cd -- "$work/examples" && exec timeout 10 "$bin" -q --restore -o - "$name.mml") >"$out" 2>"$err" </dev/null
    status=$?
    check "$name.mml --restore: exit status" equals "$status" 0
    check "$name.mml --restore: written as $name.restore.expected.mml" same_bytes "$out" "$restored"
    check "$name.mml --restore: no warning about the notes after a block" \
        equals "$(grep -c -e '\[octave\]' -e '\[volume-after-block\]' "$err")" 0
    # --diff shows the same: GNU patch turns the song into that result.
    (cd -- "$work/examples" && exec timeout 10 "$bin" -q --restore --diff "$name.mml") \
        >"$work/restore.diff" 2>"$err" </dev/null
    (cd -- "$work/examples" && patch --quiet --force "$name.mml") <"$work/restore.diff" >"$err" 2>&1
    check "$name.mml --restore --diff: GNU patch gives $name.restore.expected.mml" \
        same_bytes "$copy" "$restored"
done
check "examples: at least one song with its expected result" [ "$example_count" -gt 0 ]
check "examples: at least one song with its --restore result" [ "$restore_count" -gt 0 ]

# The cases below rewrite this small song, whose result is known. The "<" at
# the end of its block keeps it free of warnings: the rendering ends on the
# last echo's octave, which is where the block's own notes end.
known_song="$work/expect/song.mml"
known_result="$work/expect/song.expected.mml"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e < EKOF\n' >"$known_song"
printf ';;;1 = { 8 16 v12 v6 @1 @2 }\nv12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16\n%s' \
    "$trailer" >"$known_result"

# ---------------------------------------------------------------------------
# Names that do not open as a regular file: the error line, status 1, nothing
# created or changed, and one line on standard error saying why.

mkdir "$work/names" "$work/names/folder"
mkfifo "$work/names/pipe"
invalid_cases=(
    "no argument|NONE|quilvane: no file name was given"
    "empty name||quilvane: no file name was given"
    "missing name|$work/names/missing.mml|quilvane: $work/names/missing.mml: No such file or directory"
    "folder|$work/names/folder|quilvane: $work/names/folder: is a folder"
    "pipe|$work/names/pipe|quilvane: $work/names/pipe: is not a regular file"
    "device|/dev/null|quilvane: /dev/null: is not a regular file"
)
for case in "${invalid_cases[@]}"; do
    IFS='|' read -r label name reason <<<"$case"
    if [ "$name" = NONE ]; then
        run
    else
        run "$name"
    fi
    printf '%s\n' "$reason" >"$work/expect/reason"
    check "$label: exit status (124 means it hung)" equals "$status" 1
    check "$label: banner, usage lines and the error line" same_bytes "$out" "$invalid_name"
    check "$label: the reason on standard error" same_bytes "$err" "$work/expect/reason"
done
check "invalid names: nothing created, folder and pipe left as they were" \
    folder_holds "$work/names" folder pipe
check "invalid names: the folder stays empty" folder_holds "$work/names/folder"
check "invalid names: the pipe is still a pipe" [ -p "$work/names/pipe" ]
check "invalid names: /dev/null is still a character device" [ -c /dev/null ]

# ---------------------------------------------------------------------------
# Several arguments: every song named is processed, in order, as "sed -i"
# does; one that fails stops none of the others, and the status is the worst.

mkdir "$work/args"
cp -- "$known_song" "$work/args/first.mml"
cp -- "$known_song" "$work/args/second.mml"
run "$work/args/first.mml" "$work/args/second.mml"
check "several songs: exit status" equals "$status" 0
check "several songs: standard output is the banner and usage lines, once" \
    same_bytes "$out" "$banner"
check "several songs: standard error is empty" same_bytes "$err" "$empty"
check "several songs: the first is rewritten" same_bytes "$work/args/first.mml" "$known_result"
check "several songs: the second is rewritten" same_bytes "$work/args/second.mml" "$known_result"

cp -- "$known_song" "$work/args/first.mml"
cp -- "$known_song" "$work/args/second.mml"
run "$work/args/missing.mml" "$work/args/first.mml" "$work/args/gone.mml" "$work/args/second.mml"
printf 'quilvane: %s: No such file or directory\n' "$work/args/missing.mml" "$work/args/gone.mml" \
    >"$work/expect/two_missing"
cat "$invalid_name" <(printf 'Please type a valid filename.\n') >"$work/expect/invalid_twice"
check "several songs, two missing: exit status" equals "$status" 1
check "several songs, two missing: the error line for each" \
    same_bytes "$out" "$work/expect/invalid_twice"
check "several songs, two missing: each reason, in order" \
    same_bytes "$err" "$work/expect/two_missing"
check "several songs, two missing: the first is rewritten all the same" \
    same_bytes "$work/args/first.mml" "$known_result"
check "several songs, two missing: the last is rewritten all the same" \
    same_bytes "$work/args/second.mml" "$known_result"
check "several arguments: no file created" folder_holds "$work/args" first.mml second.mml

# ---------------------------------------------------------------------------
# Texts without "@EK" are left alone: same bytes, same time stamp, no trailer.

mkdir "$work/untouched"
printf '; no echo here\nA t150 o4 l8 c d e f g\n' >"$work/untouched/plain.mml"
printf 'A t150 o4 l8 EK1 c d > e EKOF r4\n' >"$work/untouched/blocks.mml"
printf '@ek1 = { 8 16 v12 v6 }\n@Ek2 = { 8 16 }\nA EK1 c d EKOF\n' >"$work/untouched/lower_case.mml"
: >"$work/untouched/empty.mml"
for file in plain blocks lower_case empty; do
    path="$work/untouched/$file.mml"
    cp -- "$path" "$work/expect/$file.before"
    touch -d "$old_time" -- "$path"
    before_time=$(stat -c %Y -- "$path")
    run "$path"
    check_clean_run "$file.mml (no @EK)"
    check "$file.mml (no @EK): bytes unchanged" same_bytes "$path" "$work/expect/$file.before"
    check "$file.mml (no @EK): modification time unchanged" \
        equals "$(stat -c %Y -- "$path")" "$before_time"
done
check "no @EK: no temporary files left" \
    folder_holds "$work/untouched" plain.mml blocks.mml lower_case.mml empty.mml

# ---------------------------------------------------------------------------
# A song saved as UTF-16, as an editor's "Unicode" writes it: refused with its
# reason, status 1, the file as it was. UTF-8 with its mark is expanded.

mkdir "$work/encoding"
printf '\xff\xfe@\x00E\x00K\x001\x00 \x00=\x00 \x00{\x00 \x008\x00 \x00}\x00\n\x00' >"$work/encoding/utf16.mml"
cp -- "$work/encoding/utf16.mml" "$work/expect/utf16.before"
run "$work/encoding/utf16.mml"
check "UTF-16 song: exit status" equals "$status" 1
check "UTF-16 song: standard output is the banner and usage lines" same_bytes "$out" "$banner"
printf 'quilvane: %s: the song is in UTF-16 (it begins with a UTF-16 byte-order mark), which quilvane does not read; save it as UTF-8 or ASCII; the file is unchanged\n' \
    "$work/encoding/utf16.mml" >"$work/expect/utf16.error"
check "UTF-16 song: one line saying why" same_bytes "$err" "$work/expect/utf16.error"
check "UTF-16 song: bytes unchanged" same_bytes "$work/encoding/utf16.mml" "$work/expect/utf16.before"
{ printf '\xef\xbb\xbf'; cat -- "$known_song"; } >"$work/encoding/utf8.mml"
{ printf '\xef\xbb\xbf'; cat -- "$known_result"; } >"$work/expect/utf8.after"
run "$work/encoding/utf8.mml"
check_clean_run "UTF-8 song with its mark"
check "UTF-8 song with its mark: expanded" same_bytes "$work/encoding/utf8.mml" "$work/expect/utf8.after"
check "encodings: no temporary files left" folder_holds "$work/encoding" utf16.mml utf8.mml

# ---------------------------------------------------------------------------
# A symbolic link in another folder: its target is replaced, the link stays.

mkdir "$work/link" "$work/link/songs" "$work/link/here"
cp -- "$known_song" "$work/link/songs/song.mml"
ln -s ../songs/song.mml "$work/link/here/shortcut.mml"
link_target=$(readlink -- "$work/link/here/shortcut.mml")
run "$work/link/here/shortcut.mml"
check_clean_run "symbolic link"
check "symbolic link: still a link" is_symlink "$work/link/here/shortcut.mml"
check "symbolic link: still points at the same name" \
    equals "$(readlink -- "$work/link/here/shortcut.mml")" "$link_target"
check "symbolic link: the target is rewritten" same_bytes "$work/link/songs/song.mml" "$known_result"
check "symbolic link: nothing left beside the link" folder_holds "$work/link/here" shortcut.mml
check "symbolic link: nothing left beside the target" folder_holds "$work/link/songs" song.mml

# ---------------------------------------------------------------------------
# Permission bits survive the rewrite, and no temporary file stays behind.

for mode in 640 600 664; do
    dir="$work/mode$mode"
    mkdir "$dir"
    cp -- "$known_song" "$dir/song.mml"
    chmod "$mode" "$dir/song.mml"
    run "$dir/song.mml"
    check_clean_run "mode $mode"
    check "mode $mode: rewritten" same_bytes "$dir/song.mml" "$known_result"
    check_mode "mode $mode: mode kept" "$dir/song.mml" "$mode"
    check "mode $mode: no temporary files left" folder_holds "$dir" song.mml
done

# The owner is kept where the process may set it: root rewrites a file that
# belongs to another user.
if [ "$test_system" == windows ]; then
    skip "file of another owner" "Windows files have no owner and group to keep"
elif [ "$(id -u)" -eq 0 ]; then
    dir="$work/owner"
    mkdir "$dir"
    cp -- "$known_song" "$dir/song.mml"
    chown 65534:65534 "$dir/song.mml"
    chmod 640 "$dir/song.mml"
    run "$dir/song.mml"
    check_clean_run "file of another owner"
    check "file of another owner: rewritten" same_bytes "$dir/song.mml" "$known_result"
    check "file of another owner: owner and group kept" \
        equals "$(stat -c %u:%g -- "$dir/song.mml")" 65534:65534
    check "file of another owner: mode kept" equals "$(stat -c %a -- "$dir/song.mml")" 640
else
    skip "file of another owner" "only root may give a file to another owner"
fi

# ---------------------------------------------------------------------------
# Unprivileged runs. As root, permission bits stop nothing, so these run as
# user nobody; as any other user they run as that user.

unprivileged=yes
if [ "$test_system" == windows ]; then
    # The Windows tests refuse a read-only song on their own.
    unprivileged=no
    skip "unprivileged runs" "Wine runs as the user who owns its prefix"
elif [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null && id -u nobody >/dev/null 2>&1 &&
        getent group nogroup >/dev/null; then
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        locked_folder_mode=755
        # A build tree under a private home folder is out of nobody's reach;
        # an identical copy of the binary is not.
        if ! "${as_user[@]}" test -x "$bin"; then
            mkdir "$work/bin"
            cp -- "$bin" "$work/bin/quilvane"
            chmod 755 "$work/bin" "$work/bin/quilvane"
            user_bin="$work/bin/quilvane"
        fi
    else
        unprivileged=no
        skip "unprivileged runs" "setpriv, user nobody or group nogroup is missing"
    fi
else
    locked_folder_mode=555
fi

if [ "$unprivileged" = yes ]; then
    # A read-only file in a folder the user may write: refused, unchanged.
    dir="$work/readonly"
    mkdir "$dir"
    cp -- "$known_song" "$dir/song.mml"
    chmod 444 "$dir/song.mml"
    chmod 777 "$dir"
    touch -d "$old_time" -- "$dir/song.mml"
    before_time=$(stat -c %Y -- "$dir/song.mml")
    run_in_as_user "$dir" song.mml
    check "read-only file: exit status" equals "$status" 1
    check "read-only file: standard output is the banner and usage lines" same_bytes "$out" "$banner"
    printf 'quilvane: song.mml: Permission denied; the file is unchanged\n' >"$work/expect/denied"
    check "read-only file: one line on standard error" same_bytes "$err" "$work/expect/denied"
    check "read-only file: bytes unchanged" same_bytes "$dir/song.mml" "$known_song"
    check "read-only file: modification time unchanged" \
        equals "$(stat -c %Y -- "$dir/song.mml")" "$before_time"
    check "read-only file: mode unchanged" equals "$(stat -c %a -- "$dir/song.mml")" 444
    check "read-only file: no temporary files left" folder_holds "$dir" song.mml

    # A writable file in a folder the user may not write: rewritten in place.
    dir="$work/locked"
    mkdir "$dir"
    cp -- "$known_song" "$dir/song.mml"
    chmod 666 "$dir/song.mml"
    chmod "$locked_folder_mode" "$dir"
    run_in_as_user "$dir" song.mml
    check_clean_run "writable file in a locked folder"
    check "writable file in a locked folder: rewritten" same_bytes "$dir/song.mml" "$known_result"
    check "writable file in a locked folder: mode kept" equals "$(stat -c %a -- "$dir/song.mml")" 666
    check "writable file in a locked folder: nothing else in the folder" folder_holds "$dir" song.mml
fi

# ---------------------------------------------------------------------------
# A NUL byte and CR LF line ends pass through; only "@EK" and the block change.

dir="$work/bytes"
mkdir "$dir"
printf '; raw \000 bytes\r\n@EK1 = { 8 16 v12 v6 @1 @2 }\r\nA o4 EK1 c d EKOF r\000\r\n' \
    >"$dir/song.mml"
printf '; raw \000 bytes\r\n;;;1 = { 8 16 v12 v6 @1 @2 }\r\nA o4 v12@1c8v6@2c16v12@1d8v6@2c16 r\000\r\n%s' \
    "$trailer" >"$work/expect/bytes"
run "$dir/song.mml"
check_clean_run "NUL byte and CR LF"
check "NUL byte and CR LF: bytes pass through" same_bytes "$dir/song.mml" "$work/expect/bytes"

# ---------------------------------------------------------------------------
# A file of 2 GiB is refused before it is read: one line on standard error,
# status 1, the file unchanged. A sparse file costs no disk space.

dir="$work/huge"
mkdir "$dir"
if truncate -s 2G "$dir/song.mml" 2>/dev/null; then
    printf '@EK1 = { 8 }\nEK1 c EKOF\n' | dd of="$dir/song.mml" conv=notrunc status=none
    before_time=$(stat -c %Y -- "$dir/song.mml")
    run "$dir/song.mml"
    check "2 GiB file: exit status" equals "$status" 1
    check "2 GiB file: standard output is the banner and usage lines" same_bytes "$out" "$banner"
    printf 'quilvane: %s: the file is 2 GiB or larger; the file is unchanged\n' "$dir/song.mml" \
        >"$work/expect/huge"
    check "2 GiB file: one line on standard error" same_bytes "$err" "$work/expect/huge"
    check "2 GiB file: size unchanged" equals "$(stat -c %s -- "$dir/song.mml")" 2147483648
    check "2 GiB file: modification time unchanged" \
        equals "$(stat -c %Y -- "$dir/song.mml")" "$before_time"
    rm -f -- "$dir/song.mml"
else
    skip "2 GiB file" "this file system takes no sparse file of 2 GiB"
fi

# A song whose expansion would reach 2^31 bytes: a 17 MiB length field after
# each of 128 notes. Refused before the rendering is made; the file unchanged.

dir="$work/growing"
mkdir "$dir"
{
    printf '@EK1 = { '
    head -c 17825792 /dev/zero | tr '\0' '8'
    printf ' }\nEK1'
    for _ in $(seq 128); do printf ' c'; done
    printf ' EKOF\n'
} >"$dir/song.mml"
cp -- "$dir/song.mml" "$work/expect/growing.before"
run "$dir/song.mml"
check "expansion past 2 GiB: exit status" equals "$status" 1
printf 'quilvane: %s: the expanded text would reach 2 GiB (2^31 bytes); the file is unchanged\n' \
    "$dir/song.mml" >"$work/expect/growing"
check "expansion past 2 GiB: one line on standard error" same_bytes "$err" "$work/expect/growing"
check "expansion past 2 GiB: bytes unchanged" same_bytes "$dir/song.mml" "$work/expect/growing.before"
check "expansion past 2 GiB: no temporary files left" folder_holds "$dir" song.mml
rm -f -- "$dir/song.mml" "$work/expect/growing.before"

# ---------------------------------------------------------------------------

report
