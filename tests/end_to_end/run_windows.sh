#!/usr/bin/env bash
# End-to-end tests of what only the Windows build meets: CR LF songs through
# every way in and out, file names in Japanese and with accents, read-only
# and hidden files, names written the Windows way, and the command line and
# streams of a Windows program.
#
#   bash run_windows.sh <command-running-quilvane.exe> <path-to-examples-dir> [<runner>]
#
# The first argument runs quilvane.exe (under Wine on Linux). The runner, if
# given, runs other Windows programs (attrib) the same way: the build's
# run-under-wine. Every case works
# on copies in a fresh temporary folder, which is removed on exit. Prints one
# line per failed check and ends with "N passed, N failed". Exits non-zero if
# any check failed.

set -u
source "$(dirname -- "$(readlink -f -- "$0")")/checks.sh"

if [ $# -lt 2 ]; then
    echo "usage: bash run_windows.sh <command-running-quilvane.exe> <path-to-examples-dir> [<runner>]" >&2
    exit 2
fi
bin=$(readlink -f -- "$1")
examples=$(readlink -f -- "$2")
runner=()
[ -n "${3:-}" ] && runner=("$(readlink -f -- "$3")")
if [ ! -x "$bin" ] || [ ! -d "$examples" ]; then
    echo "run_windows.sh: no executable at '$1' or no folder at '$2'" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'chmod -R u+rwX "$work" 2>/dev/null; rm -rf "$work"' EXIT

trailer=';buffer zone, due to unknown circumstances, this is needed'
expect="$work/expect"
mkdir "$expect"
banner="$expect/banner"
printf '%s\n\n%s\n%s\n' 'quilvane v0.1 by Dornhelm' \
    '@EK(num) = {length | length2 | notevol | echovol | (timbre) | (timebre2)}' \
    'EK(num) <notes> EKOF' >"$banner"
empty="$expect/empty"
: >"$empty"

# A CR LF song, free of warnings, and the bytes it must become: the line ends
# stay CR LF, and the trailer follows the last one directly.
song="$expect/song.mml"
song_result="$expect/song.result"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\r\nA o4 EK1 c d > e < EKOF r\r\n' >"$song"
printf ';;;1 = { 8 16 v12 v6 @1 @2 }\r\nA o4 v12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16 r\r\n%s' \
    "$trailer" >"$song_result"

out="$work/stdout"
err="$work/stderr"
status=0

run_in() { # FOLDER ARGS...
    local dir=$1
    shift
    (cd -- "$dir" && exec timeout 20 "$bin" "$@") >"$out" 2>"$err" </dev/null
    status=$?
}

folder_count=0
fresh_folder() { # -> sets `dir`
    folder_count=$((folder_count + 1))
    dir="$work/case$folder_count"
    mkdir "$dir"
}

check_outputs() { # LABEL STATUS STDOUT-FILE STDERR-FILE
    check "$1: exit status" equals "$status" "$2"
    check "$1: standard output" same_bytes "$out" "$3"
    check "$1: standard error" same_bytes "$err" "$4"
}

# Windows' attrib, bounded like the runs of quilvane.exe.
attrib() { # ARGS...
    timeout 20 "${runner[@]}" attrib "$@"
}

# The Windows attributes of FILE as `attrib` shows them, letters only.
attributes() { # FILE
    attrib "$1" 2>/dev/null | tr -d '\r' | sed 's/^\(.\{10\}\).*/\1/; s/ //g'
}

# ---------------------------------------------------------------------------
# A CR LF song keeps its bytes in place, through -o and through -o -. (The
# shipped examples, one of them CR LF, are run by the other two scripts.)

fresh_folder
cp -- "$song" "$dir/song.mml"
run_in "$dir" song.mml
check_outputs "CR LF song" 0 "$banner" "$empty"
check "CR LF song: rewritten with its CR LF kept" same_bytes "$dir/song.mml" "$song_result"

fresh_folder
cp -- "$song" "$dir/song.mml"
run_in "$dir" -o result.mml song.mml
check_outputs "CR LF song, -o result.mml" 0 "$banner" "$empty"
check "CR LF song, -o result.mml: written" same_bytes "$dir/result.mml" "$song_result"
check "CR LF song, -o result.mml: the song is untouched" same_bytes "$dir/song.mml" "$song"

# Standard input and output carry bytes unchanged: a CR LF song with a NUL
# byte and a lone carriage return comes out as on Linux.
printf '@EK1 = { 8 }\r\n; \000 and a lone \r in a comment\r\nEK1 c d EKOF\r\n\032' >"$expect/raw.mml"
printf ';;;1 = { 8 }\r\n; \000 and a lone \r in a comment\r\nc8cd8c\r\n\032%s' "$trailer" \
    >"$expect/raw.result"
fresh_folder
(cd -- "$dir" && exec timeout 20 "$bin" -q -w - <"$expect/raw.mml") >"$out" 2>"$err"
status=$?
check_outputs "raw bytes through standard input and output" 0 "$expect/raw.result" "$empty"

# The messages keep their line feeds: standard output and error are binary.
fresh_folder
cp -- "$song" "$dir/song.mml"
run_in "$dir" -o - song.mml
check_outputs "CR LF song, -o -" 0 "$song_result" "$banner"
check "CR LF song, -o -: the song is untouched" same_bytes "$dir/song.mml" "$song"

# ---------------------------------------------------------------------------
# Names in Japanese and with accents: opened, rewritten, named in the
# warnings as given, and made by -o.

for name in "日本語の歌.mml" "chanson d'été à Noël.mml" "Ünïcödé/曲 ñ.mml"; do
    fresh_folder
    mkdir -p -- "$(dirname -- "$dir/$name")"
    cp -- "$examples/lighthouse.mml" "$dir/$name"
    run_in "$dir" -q "$name"
    sed "s|^lighthouse\.mml:|$name:|" "$examples/lighthouse.warnings" >"$expect/named.warnings"
    check_outputs "$name" 0 "$empty" "$expect/named.warnings"
    check "$name: rewritten" same_bytes "$dir/$name" "$examples/lighthouse.expected.mml"
    check "$name: nothing else in its folder" folder_holds "$(dirname -- "$dir/$name")" \
        "$(basename -- "$name")"

    cp -- "$examples/lighthouse.mml" "$dir/$name"
    run_in "$dir" -q -w -o "出力 é.mml" "$name"
    check_outputs "$name -o 出力 é.mml" 0 "$empty" "$empty"
    check "$name -o 出力 é.mml: written" same_bytes "$dir/出力 é.mml" \
        "$examples/lighthouse.expected.mml"
    check "$name -o 出力 é.mml: the song is untouched" same_bytes "$dir/$name" \
        "$examples/lighthouse.mml"
done

fresh_folder
run_in "$dir" "見つからない.mml"
{ cat "$banner"; printf 'Please type a valid filename.\n'; } >"$expect/invalid_name"
printf 'quilvane: 見つからない.mml: No such file or directory\n' >"$expect/missing"
check_outputs "missing Japanese name" 1 "$expect/invalid_name" "$expect/missing"
check "missing Japanese name: nothing made" folder_holds "$dir"

# ---------------------------------------------------------------------------
# A read-only song is refused, whether the read-only attribute was set by
# Windows (attrib +r) or comes from the file's missing write permission.

for way in attrib chmod; do
    fresh_folder
    cp -- "$song" "$dir/song.mml"
    if [ "$way" == attrib ]; then
        (cd -- "$dir" && attrib +r song.mml >/dev/null 2>&1)
    else
        chmod 444 "$dir/song.mml"
    fi
    run_in "$dir" -q song.mml
    printf 'quilvane: song.mml: the file is read-only; the file is unchanged\n' >"$expect/read_only"
    check_outputs "read-only song ($way)" 1 "$empty" "$expect/read_only"
    check "read-only song ($way): unchanged" same_bytes "$dir/song.mml" "$song"
    check "read-only song ($way): nothing else in the folder" folder_holds "$dir" song.mml

    # -o onto a read-only file is refused the same way.
    cp -- "$song" "$dir/other.mml"
    run_in "$dir" -q -o song.mml other.mml
    check_outputs "-o onto a read-only file ($way)" 1 "$empty" "$expect/read_only"
    check "-o onto a read-only file ($way): unchanged" same_bytes "$dir/song.mml" "$song"
done

# -b keeps the old song beside the new one, also under a name in Japanese;
# a read-only song gets no backup either.
fresh_folder
cp -- "$song" "$dir/古い歌.mml"
run_in "$dir" -q -b "古い歌.mml"
check_outputs "-b, Japanese name" 0 "$empty" "$empty"
check "-b, Japanese name: rewritten" same_bytes "$dir/古い歌.mml" "$song_result"
check "-b, Japanese name: the old song kept" same_bytes "$dir/古い歌.mml.orig" "$song"
check "-b, Japanese name: nothing else" folder_holds "$dir" "古い歌.mml" "古い歌.mml.orig"

fresh_folder
cp -- "$song" "$dir/song.mml"
chmod 444 "$dir/song.mml"
run_in "$dir" -q -b song.mml
check_outputs "-b, read-only song" 1 "$empty" "$expect/read_only"
check "-b, read-only song: nothing else" folder_holds "$dir" song.mml

# A hidden song stays hidden, and keeps its archive flag, when it is replaced.
fresh_folder
cp -- "$song" "$dir/song.mml"
(cd -- "$dir" && attrib +h song.mml >/dev/null 2>&1)
before=$(cd -- "$dir" && attributes song.mml)
if [ "$before" == AH ]; then
    run_in "$dir" -q song.mml
    check_outputs "hidden song" 0 "$empty" "$empty"
    check "hidden song: rewritten" same_bytes "$dir/song.mml" "$song_result"
    check "hidden song: still hidden" equals "$(cd -- "$dir" && attributes song.mml)" AH
    check "hidden song: nothing else in the folder" folder_holds "$dir" song.mml
else
    skip "hidden song" "this file system keeps no Windows attributes (attrib shows '$before')"
fi

# A writable song in a folder that takes no new file (here: an immutable one)
# is rewritten in place, growing or shrinking; a backup, which would need a
# new file there, stops the run before anything is written.
fresh_folder
printf '@EK1 = { }\r\nEK1 c                                        < EKOF\r\n' >"$expect/shrinking.mml"
printf ';;;1 = { }\r\ncc\r\n%s' "$trailer" >"$expect/shrinking.result"
cp -- "$song" "$dir/song.mml"
cp -- "$expect/shrinking.mml" "$dir/shrinking.mml"
cp -- "$song" "$dir/backed.mml"
if chattr +i "$dir" 2>/dev/null; then
    run_in "$dir" -q song.mml
    check_outputs "locked folder, growing song" 0 "$empty" "$empty"
    check "locked folder, growing song: rewritten in place" same_bytes "$dir/song.mml" "$song_result"
    run_in "$dir" -q -w shrinking.mml
    check_outputs "locked folder, shrinking song" 0 "$empty" "$empty"
    check "locked folder, shrinking song: rewritten in place" same_bytes "$dir/shrinking.mml" \
        "$expect/shrinking.result"
    run_in "$dir" -q -b backed.mml
    printf 'quilvane: backed.mml: the backup backed.mml.orig cannot be made: Permission denied; the file is unchanged\n' \
        >"$expect/no_backup"
    check_outputs "locked folder, -b" 1 "$empty" "$expect/no_backup"
    check "locked folder, -b: the song is untouched" same_bytes "$dir/backed.mml" "$song"
    chattr -i "$dir"
    check "locked folder: nothing else in it" folder_holds "$dir" song.mml shrinking.mml backed.mml
else
    skip "locked folder" "chattr +i needs root on a file system that has it"
fi

# What killed runs left (files of the temporary pattern that carry quilvane's
# mark, the hidden and system attributes, which Wine keeps as user.DOSATTRIB) is
# removed by the next run that writes into the folder, once a minute old;
# nothing else is: not a file without the mark, nor a read-only one.
fresh_folder
cp -- "$song" "$dir/song.mml"
for name in .quilvane-OldOne .quilvane-Recent .quilvane-too-long .quilvane-Older.mml \
    .quilvane-NoMark .quilvane-ReadOn; do
    printf 'left\n' >"$dir/$name"
done
for name in .quilvane-OldOne .quilvane-Recent .quilvane-too-long .quilvane-Older.mml; do
    setfattr -n user.DOSATTRIB -v '"0x6"' "$dir/$name"
done
setfattr -n user.DOSATTRIB -v '"0x7"' "$dir/.quilvane-ReadOn"
chmod a-w "$dir/.quilvane-ReadOn"
mkdir "$dir/.quilvane-Folder"
touch -d '1 hour ago' "$dir/.quilvane-OldOne" "$dir/.quilvane-too-long" "$dir/.quilvane-Older.mml" \
    "$dir/.quilvane-Folder" "$dir/.quilvane-NoMark" "$dir/.quilvane-ReadOn"
run_in "$dir" -q song.mml
check_outputs "leftovers" 0 "$empty" "$empty"
check "leftovers: only the old, marked one of the pattern is removed" folder_holds "$dir" song.mml \
    .quilvane-Recent .quilvane-too-long .quilvane-Older.mml .quilvane-Folder .quilvane-NoMark \
    .quilvane-ReadOn

# ---------------------------------------------------------------------------
# Names written the Windows way: back slashes, a drive letter (Wine's Z: is
# the Linux root), and -o naming the song by another spelling of its name.

fresh_folder
mkdir "$dir/songs"
cp -- "$song" "$dir/songs/song.mml"
run_in "$dir" -q 'songs\song.mml'
check_outputs "back slash" 0 "$empty" "$empty"
check "back slash: rewritten" same_bytes "$dir/songs/song.mml" "$song_result"

cp -- "$song" "$dir/songs/song.mml"
run_in "$dir" -q "Z:$(printf '%s' "$dir/songs/song.mml" | tr / '\\')"
check_outputs "drive letter" 0 "$empty" "$empty"
check "drive letter: rewritten" same_bytes "$dir/songs/song.mml" "$song_result"

cp -- "$song" "$dir/songs/song.mml"
run_in "$dir/songs" -q -o '..\songs\song.mml' song.mml
check_outputs "-o naming the song with back slashes" 0 "$empty" "$empty"
check "-o naming the song with back slashes: rewritten once" same_bytes "$dir/songs/song.mml" \
    "$song_result"
check "-o naming the song with back slashes: nothing else in the folder" \
    folder_holds "$dir/songs" song.mml

# ---------------------------------------------------------------------------
# The command line as Windows hands it over: quoted names with spaces, and
# "--" before a name that begins with "-".

fresh_folder
cp -- "$song" "$dir/-my song.mml"
run_in "$dir" -q -- "-my song.mml"
check_outputs "\"--\" and a name with a space" 0 "$empty" "$empty"
check "\"--\" and a name with a space: rewritten" same_bytes "$dir/-my song.mml" "$song_result"

report
