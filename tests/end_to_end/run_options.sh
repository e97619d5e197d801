#!/usr/bin/env bash
# End-to-end tests of quilvane's command-line options, through the binary.
#
#   bash run_options.sh <path-to-quilvane> <path-to-examples-dir>
#
# Every case runs in a fresh folder under one temporary folder, which is
# removed on exit; the examples themselves are only read. Prints one line per
# failed check and ends with "N passed, N failed". Exits non-zero if any check
# failed.

set -u
source "$(dirname -- "$(readlink -f -- "$0")")/checks.sh"

require_arguments 2 "bash run_options.sh <path-to-quilvane> <path-to-examples-dir>" "$@"
bin=$(readlink -f -- "$1")
examples=$(readlink -f -- "$2")
if [ ! -x "$bin" ] || [ ! -d "$examples" ]; then
    echo "run_options.sh: no executable at '$1' or no folder at '$2'" >&2
    exit 2
fi

# The version the build gives the binary comes from the project() line.
project_file="$(dirname -- "$(readlink -f -- "$0")")/../../CMakeLists.txt"
version=$(sed -n 's/^project(quilvane VERSION \([0-9][0-9.]*\).*/\1/p' "$project_file")
if [ -z "$version" ]; then
    echo "run_options.sh: no 'project(quilvane VERSION x.y.z' line in $project_file" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------------------
# What the runs must print and write.

expect="$work/expect"
mkdir "$expect"
banner="$expect/banner"
write_banner "$banner"
please="$expect/please"
printf 'Please type a valid filename.\n' >"$please"
invalid_name="$expect/invalid_name"
cat "$banner" "$please" >"$invalid_name"
empty="$expect/empty"
: >"$empty"
# Why missing.mml does not open, and why no name does.
missing_reason="$expect/missing_reason"
printf 'quilvane: missing.mml: No such file or directory\n' >"$missing_reason"
no_name_reason="$expect/no_name_reason"
printf 'quilvane: no file name was given\n' >"$no_name_reason"

# A song free of warnings: the "<" before "EKOF" brings the music back to the
# octave of the last echo.
song="$expect/song.mml"
song_result="$expect/song.result"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e < EKOF\n' >"$song"
printf ';;;1 = { 8 16 v12 v6 @1 @2 }\nv12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16\n%s' \
    "$trailer" >"$song_result"

# A song with exactly one warning, about the octave after its block.
warned="$expect/warned.mml"
warned_result="$expect/warned.result"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e EKOF v12@1 f\n' >"$warned"
printf ';;;1 = { 8 16 v12 v6 @1 @2 }\nv12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16 v12@1 f\n%s' \
    "$trailer" >"$warned_result"
octave_message='warning: after echo block EK1 the music stands 1 octave lower than the block'"'"'s own notes leave it, so the note "f" at line 2, column 24 sounds 1 octave lower; add ">" after "EKOF" to keep the notes that follow where they were [octave]'
# Under -Werror forms, as GCC prints them.
octave_error=${octave_message/#warning: /error: }
octave_error=${octave_error/%\[octave\]/[-Werror=octave]}
# Under each warning, as GCC shows them: its line of the song in a margin
# with its number, a caret under its column, and the fix under it.
caret_lines() { # LINE
    printf '    %s | EK1 c d > e EKOF v12@1 f\n      |                 ^\n      |                 >\n' "$1"
}
warning="$expect/warning"
{ printf 'song.mml:2:17: %s\n' "$octave_message"; caret_lines 2; } >"$warning"
warning_error="$expect/warning_error"
{ printf 'song.mml:2:17: %s\n' "$octave_error"; caret_lines 2; } >"$warning_error"
warning_first_line="$expect/warning_first_line"
printf 'song.mml:2:17: %s\n' "$octave_message" >"$warning_first_line"
# Clang's parseable fix-it of that warning, after all that shows it.
octave_fixit='fix-it:"song.mml":{2:17-2:17}:">"'
warning_fixit="$expect/warning_fixit"
{ cat "$warning"; printf '%s\n' "$octave_fixit"; } >"$warning_fixit"
warning_first_line_fixit="$expect/warning_first_line_fixit"
{ cat "$warning_first_line"; printf '%s\n' "$octave_fixit"; } >"$warning_first_line_fixit"

# A song with two such warnings.
twice="$expect/twice.mml"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e EKOF v12@1 f\nEK1 c d > e EKOF v12@1 f\n' >"$twice"

# A song without "@EK": never rewritten, copied as it is.
plain="$expect/plain.mml"
printf '; no echo here\nA t150 o4 l8 EK1 c d > e EKOF r4\n' >"$plain"

one_line() { # FILE
    local lines
    lines=$(wc -l <"$1")
    [ "$lines" -eq 1 ] && [ "$(tail -c 1 -- "$1" | od -An -c | tr -d ' ')" == '\n' ] && return 0
    why="$lines lines: $(show "$1")"
    return 1
}

lacks_text() { # FILE TEXT
    grep -q -F -- "$2" "$1" || return 0
    why="'$2' found in: $(show "$1")"
    return 1
}

# ---------------------------------------------------------------------------
# Runs (run_in, in checks.sh) leave their output here.

out="$work/stdout"
err="$work/stderr"
status=0

# ---------------------------------------------------------------------------
# The examples: a run without options still writes byte for byte what it
# always wrote, and -o FILE and -o - give the very same bytes.

example_count=0
mapfile -t example_names < <(expected_examples)
for name in "${example_names[@]}"; do
    example_files "$name"
    example_count=$((example_count + 1))
    cat "$banner" "$wanted_warnings" >"$expect/$name.stderr"

    prepare ""
    cp -- "$example" "$dir/$name.mml"
    run_in "$dir" "$name.mml"
    check_outputs "$name.mml without options" 0 "$banner" "$wanted_warnings"
    check "$name.mml without options: rewritten as $name.expected.mml" \
        same_bytes "$dir/$name.mml" "$wanted"

    prepare ""
    cp -- "$example" "$dir/$name.mml"
    run_in "$dir" -o result.mml "$name.mml"
    check_outputs "$name.mml -o result.mml" 0 "$banner" "$wanted_warnings"
    check "$name.mml -o result.mml: result.mml is $name.expected.mml" \
        same_bytes "$dir/result.mml" "$wanted"
    check "$name.mml -o result.mml: the song is untouched" same_bytes "$dir/$name.mml" "$example"

    prepare ""
    cp -- "$example" "$dir/$name.mml"
    run_in "$dir" -o - "$name.mml"
    check_outputs "$name.mml -o -" 0 "$wanted" "$expect/$name.stderr"
    check "$name.mml -o -: the song is untouched" same_bytes "$dir/$name.mml" "$example"
done
check "examples: at least one song with its expected result" [ "$example_count" -gt 0 ]

# ---------------------------------------------------------------------------
# -o FILE, --output=FILE: the result goes to FILE, the song stays as it was.

output_spellings=(
    "-o out.mml"
    "--output=out.mml"
    "--output out.mml"
    "-oout.mml"
)
for spelling in "${output_spellings[@]}"; do
    read -r -a options <<<"$spelling"
    prepare "$song"
    run_in "$dir" "${options[@]}" song.mml
    check_outputs "$spelling" 0 "$banner" "$empty"
    check "$spelling: out.mml holds the result and the trailer" \
        same_bytes "$dir/out.mml" "$song_result"
    check "$spelling: the song is untouched" untouched "$dir/song.mml" "$song"
    check "$spelling: no other file" folder_holds "$dir" out.mml song.mml
done

# A new FILE gets the permission bits that the file-creation mask leaves.
for case in "022|644" "077|600" "002|664"; do
    mask=${case%|*}
    mode=${case#*|}
    prepare "$song"
    (cd -- "$dir" && umask "$mask" && exec timeout 10 "$bin" -o out.mml song.mml) \
        >"$out" 2>"$err" </dev/null
    status=$?
    check_outputs "-o new file, umask $mask" 0 "$banner" "$empty"
    check "-o new file, umask $mask: written" same_bytes "$dir/out.mml" "$song_result"
    check_mode "-o new file, umask $mask: mode" "$dir/out.mml" "$mode"
done

# An existing FILE is replaced and keeps its mode.
for mode in 640 600 604; do
    prepare "$song"
    printf 'older contents\n' >"$dir/out.mml"
    chmod "$mode" "$dir/out.mml"
    run_in "$dir" -o out.mml song.mml
    check_outputs "-o existing file of mode $mode" 0 "$banner" "$empty"
    check "-o existing file of mode $mode: replaced" same_bytes "$dir/out.mml" "$song_result"
    check_mode "-o existing file of mode $mode: mode kept" "$dir/out.mml" "$mode"
    check "-o existing file of mode $mode: the song is untouched" untouched "$dir/song.mml" "$song"
    check "-o existing file of mode $mode: no temporary file left" folder_holds "$dir" out.mml song.mml
done

# A FILE that is a symbolic link: the file it points to is replaced, the link stays.
prepare "$song"
mkdir "$dir/elsewhere"
printf 'older contents\n' >"$dir/elsewhere/target.mml"
ln -s elsewhere/target.mml "$dir/link.mml"
run_in "$dir" -o link.mml song.mml
check_outputs "-o link" 0 "$banner" "$empty"
check "-o link: still a link to the same name" equals "$(readlink -- "$dir/link.mml")" elsewhere/target.mml
check "-o link: its target holds the result" same_bytes "$dir/elsewhere/target.mml" "$song_result"
check "-o link: the song is untouched" untouched "$dir/song.mml" "$song"

# A song without "@EK" is copied to FILE as it is, without the trailer; an
# existing FILE is replaced by the copy.
for existing in no yes; do
    prepare "$plain"
    [ "$existing" = yes ] && printf 'older contents\n' >"$dir/out.mml"
    run_in "$dir" -o out.mml song.mml
    check_outputs "-o, song without @EK, existing FILE: $existing" 0 "$banner" "$empty"
    check "-o, song without @EK, existing FILE: $existing: copied unchanged" \
        same_bytes "$dir/out.mml" "$plain"
    check "-o, song without @EK, existing FILE: $existing: the song is untouched" \
        untouched "$dir/song.mml" "$plain"
done

# FILE naming the song itself, by any path, is the same as no option: the
# song is rewritten, and a song without "@EK" is not written at all.
for way in "song.mml" "./song.mml" "ABSOLUTE" "../FOLDER/song.mml" "link.mml"; do
    for fixture in "$song" "$plain"; do
        prepare "$fixture"
        ln -s song.mml "$dir/link.mml"
        name=$way
        [ "$way" = ABSOLUTE ] && name="$dir/song.mml"
        [ "$way" = "../FOLDER/song.mml" ] && name="../$(basename -- "$dir")/song.mml"
        label="-o $way song.mml, $(basename -- "$fixture")"
        run_in "$dir" -o "$name" song.mml
        check_outputs "$label" 0 "$banner" "$empty"
        if [ "$fixture" = "$song" ]; then
            check "$label: the song is rewritten" same_bytes "$dir/song.mml" "$song_result"
        else
            check "$label: the song is not written" untouched "$dir/song.mml" "$plain"
        fi
        check "$label: the link is still a link" [ -L "$dir/link.mml" ]
        check "$label: no other file" folder_holds "$dir" link.mml song.mml
    done
done

# A song that cannot be opened: the usual error, and FILE is not made.
prepare ""
run_in "$dir" -o out.mml missing.mml
check_outputs "-o out.mml missing.mml" 1 "$invalid_name" "$missing_reason"
check "-o out.mml missing.mml: nothing made" folder_holds "$dir"

# A FILE that cannot be made: one line, status 1, the song untouched. A file
# that never existed is not called unchanged.
prepare "$song"
run_in "$dir" -o nowhere/out.mml song.mml
printf 'quilvane: nowhere/out.mml: No such file or directory; nothing is written\n' \
    >"$expect/nowhere"
check_outputs "-o into a missing folder" 1 "$banner" "$expect/nowhere"
check "-o into a missing folder: the song is untouched" untouched "$dir/song.mml" "$song"
check "-o into a missing folder: nothing made" folder_holds "$dir" song.mml

# ---------------------------------------------------------------------------
# -o -: the song on standard output, every message on standard error.

cat "$banner" "$warning" >"$expect/banner_warning"
cat "$banner" "$please" "$missing_reason" >"$expect/banner_please"
stdout_cases=(
    "song, -o -|$song|$song_result|$expect/banner|-o -"
    "song, --output=-|$song|$song_result|$expect/banner|--output=-"
    "warned song, -o -|$warned|$warned_result|$expect/banner_warning|-o -"
    "warned song, -q -o -|$warned|$warned_result|$warning|-q -o -"
    "song without @EK, -o -|$plain|$plain|$expect/banner|-o -"
)
for case in "${stdout_cases[@]}"; do
    IFS='|' read -r label fixture wanted_out wanted_err spelling <<<"$case"
    read -r -a options <<<"$spelling"
    prepare "$fixture"
    run_in "$dir" "${options[@]}" song.mml
    check_outputs "$label" 0 "$wanted_out" "$wanted_err"
    check "$label: the song is untouched" untouched "$dir/song.mml" "$fixture"
    check "$label: no file made" folder_holds "$dir" song.mml
done

prepare ""
run_in "$dir" -o - missing.mml
check_outputs "-o - missing.mml" 1 "$empty" "$expect/banner_please"
check "-o - missing.mml: nothing made" folder_holds "$dir"

# Standard output that takes nothing: the failure is said and counted.
if [ -w /dev/full ]; then
    prepare "$song"
    (cd -- "$dir" && exec timeout 10 "$bin" -q -o - song.mml) >/dev/full 2>"$err" </dev/null
    status=$?
    check "-o - to a full device: exit status" equals "$status" 1
    printf 'quilvane: standard output: the song could not be written\n' >"$expect/full"
    check "-o - to a full device: one line on standard error" same_bytes "$err" "$expect/full"
    check "-o - to a full device: the song is untouched" untouched "$dir/song.mml" "$song"
fi

# ---------------------------------------------------------------------------
# -n, --check: expand and report, write nothing.

check_cases=(
    "-n|$banner|$warning"
    "--check|$banner|$warning"
    "-n -o out.mml|$banner|$warning"
    "-n -o -|$empty|$expect/banner_warning"
    "-qn|$empty|$warning"
)
for case in "${check_cases[@]}"; do
    IFS='|' read -r spelling wanted_out wanted_err <<<"$case"
    read -r -a options <<<"$spelling"
    prepare "$warned"
    run_in "$dir" "${options[@]}" song.mml
    check_outputs "$spelling, warned song" 0 "$wanted_out" "$wanted_err"
    check "$spelling, warned song: the song is untouched" untouched "$dir/song.mml" "$warned"
    check "$spelling, warned song: no file made" folder_holds "$dir" song.mml
done

# ---------------------------------------------------------------------------
# -W, --warnings-as-errors: any warning fails the run and nothing is written.

printf 'quilvane: song.mml: 1 warning treated as errors; nothing is written\n' >"$expect/fatal_line"
cat "$warning_error" "$expect/fatal_line" >"$expect/fatal"
{
    printf 'song.mml:2:17: %s\n' "$octave_error"
    caret_lines 2
    printf 'song.mml:3:17: %s\n' "${octave_error/line 2,/line 3,}"
    caret_lines 3
    printf 'quilvane: song.mml: 2 warnings treated as errors; nothing is written\n'
} >"$expect/fatal_twice"
# With the song on standard output, the banner joins the messages.
cat "$banner" "$expect/fatal" >"$expect/fatal_stdout"
fatal_cases=(
    "-W|$warned|$banner|$expect/fatal"
    "--warnings-as-errors|$warned|$banner|$expect/fatal"
    "-W, two warnings|$twice|$banner|$expect/fatal_twice"
    "-W -o out.mml|$warned|$banner|$expect/fatal"
    "-W -o -|$warned|$empty|$expect/fatal_stdout"
)
for case in "${fatal_cases[@]}"; do
    IFS='|' read -r spelling fixture wanted_out wanted_err <<<"$case"
    read -r -a options <<<"${spelling%%,*}"
    prepare "$fixture"
    run_in "$dir" "${options[@]}" song.mml
    check_outputs "$spelling" 1 "$wanted_out" "$wanted_err"
    check "$spelling: the song is untouched" untouched "$dir/song.mml" "$fixture"
    check "$spelling: no file made" folder_holds "$dir" song.mml
done

# A song without warnings is written as always.
for spelling in "-W" "--warnings-as-errors" "-W -o out.mml"; do
    read -r -a options <<<"$spelling"
    prepare "$song"
    run_in "$dir" "${options[@]}" song.mml
    check_outputs "$spelling, song without warnings" 0 "$banner" "$empty"
    written="$dir/song.mml"
    [ "${options[-1]}" = out.mml ] && written="$dir/out.mml"
    check "$spelling, song without warnings: written" same_bytes "$written" "$song_result"
done

# ---------------------------------------------------------------------------
# -w, --no-warnings: the same run, without a word on standard error.

for spelling in "-w" "--no-warnings" "-w -o out.mml"; do
    read -r -a options <<<"$spelling"
    prepare "$warned"
    run_in "$dir" "${options[@]}" song.mml
    check_outputs "$spelling, warned song" 0 "$banner" "$empty"
    written="$dir/song.mml"
    [ "${options[-1]}" = out.mml ] && written="$dir/out.mml"
    check "$spelling, warned song: written" same_bytes "$written" "$warned_result"
done

prepare "$warned"
run_in "$dir" -w -n song.mml
check_outputs "-w -n, warned song" 0 "$banner" "$empty"
check "-w -n, warned song: the song is untouched" untouched "$dir/song.mml" "$warned"

# ---------------------------------------------------------------------------
# --no-warn=KIND[,KIND...]: warnings of those kinds are neither printed nor
# counted by -W; a name that is no kind is a mistake on the command line.

for spelling in "--no-warn=octave" "--no-warn=sharp,octave" "--no-warn=octave -W"; do
    read -r -a options <<<"$spelling"
    prepare "$warned"
    run_in "$dir" "${options[@]}" song.mml
    check_outputs "$spelling, warned song" 0 "$banner" "$empty"
    check "$spelling, warned song: written" same_bytes "$dir/song.mml" "$warned_result"
done

prepare "$warned"
run_in "$dir" --no-warn=sharp song.mml
check_outputs "--no-warn=sharp, warned song" 0 "$banner" "$warning"

for spelling in "--no-warn=bogus" "--no-warn=octave,bogus" "--no-warn=" "--no-warn=octave,"; do
    prepare "$warned"
    run_in "$dir" "$spelling" song.mml
    check "$spelling: exit status" equals "$status" 2
    check "$spelling: one line on standard error" one_line "$err"
    check "$spelling: names the option" holds_text "$err" 'option "--no-warn" names no warning kind'
    check "$spelling: the song is untouched" untouched "$dir/song.mml" "$warned"
done

# ---------------------------------------------------------------------------
# -q, --quiet: no banner and usage lines; warnings and errors still appear.

quiet_cases=(
    "-q|$song|0|$empty|$empty|$song_result"
    "--quiet|$song|0|$empty|$empty|$song_result"
    "-q, warned song|$warned|0|$empty|$warning|$warned_result"
    "-q, missing song|MISSING|1|$please|$missing_reason|"
    "-q, no file name|NONE|1|$please|$no_name_reason|"
)
for case in "${quiet_cases[@]}"; do
    IFS='|' read -r spelling fixture wanted_status wanted_out wanted_err result <<<"$case"
    read -r -a options <<<"${spelling%%,*}"
    case $fixture in
    MISSING) prepare "" && run_in "$dir" "${options[@]}" missing.mml ;;
    NONE) prepare "" && run_in "$dir" "${options[@]}" ;;
    *) prepare "$fixture" && run_in "$dir" "${options[@]}" song.mml ;;
    esac
    check_outputs "$spelling" "$wanted_status" "$wanted_out" "$wanted_err"
    if [ -n "$result" ]; then
        check "$spelling: written" same_bytes "$dir/song.mml" "$result"
    else
        check "$spelling: nothing made" folder_holds "$dir"
    fi
done

# ---------------------------------------------------------------------------
# -h, --help and -V, --version: print and exit, whatever follows.

prepare ""
run_in "$dir" --help
cp -- "$out" "$expect/help"
check "--help: exit status" equals "$status" 0
check "--help: standard error is empty" same_bytes "$err" "$empty"
check "--help: first line" equals "$(head -n 1 -- "$expect/help")" "Usage: quilvane [OPTION]... FILE..."
check "--help: no banner" lacks_text "$expect/help" "Dornhelm"
for pair in "-o, --output=FILE" "-n, --check" "-W, --warnings-as-errors" "-w, --no-warnings" \
    "-q, --quiet" "-h, --help" "-V, --version"; do
    check "--help names $pair" holds_text "$expect/help" "  $pair "
done
check "--help names --no-warn" holds_text "$expect/help" "      --no-warn=KIND[,KIND...]"
check "--help: names the exit statuses" holds_text "$expect/help" \
    "Exit status: 0 success, 1 failure, 2 a mistake on the command line."

printf 'quilvane %s\n' "$version" >"$expect/version"
print_cases=(
    "-h|help"
    "--help|help"
    "-h song.mml|help"
    "-n -W -h song.mml|help"
    "-V|version"
    "--version|version"
    "-V song.mml|version"
    "-q --version song.mml|version"
    "-o out.mml -V song.mml|version"
)
for case in "${print_cases[@]}"; do
    IFS='|' read -r spelling wanted <<<"$case"
    read -r -a options <<<"$spelling"
    prepare "$warned"
    run_in "$dir" "${options[@]}"
    check_outputs "$spelling" 0 "$expect/$wanted" "$empty"
    check "$spelling: the song is untouched" untouched "$dir/song.mml" "$warned"
    check "$spelling: no file made" folder_holds "$dir" song.mml
done

# ---------------------------------------------------------------------------
# Usage errors: status 2, one line on standard error that names the option
# and points to --help, nothing on standard output, no file touched.

usage_cases=(
    "unknown short option|-x|-x song.mml"
    "unknown short option after others|-x|-n -q -x song.mml"
    "unknown short option in a group|-x|-nx song.mml"
    "unknown long option|--bogus|--bogus song.mml"
    "unknown long option with a value|--bogus|--bogus=1 song.mml"
    "missing value at the end|-o|-o"
    "missing value after others|-o|-n -o"
    "missing long value at the end|--output|--output"
    "missing value in a group|-o|-no"
    "empty file name|--output|--output= song.mml"
    "value for an option that takes none|--help|--help=3 song.mml"
    "value for another option that takes none|--check|--check=1 song.mml"
    "name that begins with a dash|-s|-song.mml"
)
for case in "${usage_cases[@]}"; do
    IFS='|' read -r label option spelling <<<"$case"
    read -r -a arguments <<<"$spelling"
    prepare "$warned"
    run_in "$dir" "${arguments[@]}"
    label="$label ($spelling)"
    check "$label: exit status" equals "$status" 2
    check "$label: standard output is empty" same_bytes "$out" "$empty"
    check "$label: one line on standard error" one_line "$err"
    check "$label: the line points to --help" holds_text "$err" '"quilvane --help"'
    if [ -n "$option" ]; then
        check "$label: the line names $option" holds_text "$err" "option \"$option\""
    fi
    check "$label: the song is untouched" untouched "$dir/song.mml" "$warned"
    check "$label: no file made" folder_holds "$dir" song.mml
done

# ---------------------------------------------------------------------------
# "--" ends the options: what follows is the file name, even with a dash.

prepare ""
cp -- "$song" "$dir/-song.mml"
run_in "$dir" -- -song.mml
check_outputs "-- -song.mml" 0 "$banner" "$empty"
check "-- -song.mml: -song.mml is rewritten" same_bytes "$dir/-song.mml" "$song_result"

prepare ""
cp -- "$warned" "$dir/-song.mml"
touch -d "$old_time" -- "$dir/-song.mml"
run_in "$dir" -n -- -song.mml
{ printf -- '-song.mml:2:17: %s\n' "$octave_message"; caret_lines 2; } >"$expect/dash_warning"
check_outputs "-n -- -song.mml" 0 "$banner" "$expect/dash_warning"
check "-n -- -song.mml: the options before -- still count" untouched "$dir/-song.mml" "$warned"

for case in "--|" "-- -x|-x" "-q -- --help|--help" "-- -n -q|-n"; do
    IFS='|' read -r spelling name <<<"$case"
    read -r -a arguments <<<"$spelling"
    prepare ""
    run_in "$dir" "${arguments[@]}"
    wanted_out="$invalid_name"
    [ "${arguments[0]}" = -q ] && wanted_out="$please"
    if [ -z "$name" ]; then
        wanted_err=$no_name_reason
    else
        wanted_err="$expect/dash_reason"
        printf 'quilvane: %s: No such file or directory\n' "$name" >"$wanted_err"
        # Every name is a song, each reported.
        if [ "$spelling" = "-- -n -q" ]; then
            printf 'quilvane: %s: No such file or directory\n' -n -q >"$wanted_err"
            wanted_out="$expect/invalid_twice"
            cat "$invalid_name" "$please" >"$wanted_out"
        fi
    fi
    check_outputs "$spelling (no such file)" 1 "$wanted_out" "$wanted_err"
done

# ---------------------------------------------------------------------------
# Options may follow the file name, as in GNU tools: each counts as if it
# stood before it.

after_cases=(
    "-n|0|$banner|$warning|$warned"
    "-q|0|$empty|$warning|$warned_result"
    "-w|0|$banner|$empty|$warned_result"
    "-W|1|$banner|$expect/fatal|$warned"
    "-qn|0|$empty|$warning|$warned"
    "--check|0|$banner|$warning|$warned"
    "-o -|0|$warned_result|$expect/banner_warning|$warned"
    "-V|0|$expect/version|$empty|$warned"
    "--help|0|$expect/help|$empty|$warned"
)
for case in "${after_cases[@]}"; do
    IFS='|' read -r after wanted_status wanted_out wanted_err wanted_song <<<"$case"
    read -r -a arguments <<<"$after"
    prepare "$warned"
    run_in "$dir" song.mml "${arguments[@]}"
    check_outputs "song.mml $after" "$wanted_status" "$wanted_out" "$wanted_err"
    check "song.mml $after: the song" same_bytes "$dir/song.mml" "$wanted_song"
    check "song.mml $after: no other file" folder_holds "$dir" song.mml
done

prepare "$warned"
run_in "$dir" song.mml -o out.mml -q
check_outputs "song.mml -o out.mml -q" 0 "$empty" "$warning"
check "song.mml -o out.mml -q: out.mml holds the result" same_bytes "$dir/out.mml" "$warned_result"
check "song.mml -o out.mml -q: the song is untouched" untouched "$dir/song.mml" "$warned"

# A mistake after the name is a mistake all the same.
prepare "$warned"
run_in "$dir" song.mml -x
check "song.mml -x: exit status" equals "$status" 2
check "song.mml -x: names the option" holds_text "$err" 'unknown option "-x"'
check "song.mml -x: the song is untouched" untouched "$dir/song.mml" "$warned"

# POSIXLY_CORRECT asks for the options to end at the first name: what
# follows it is names of songs, each tried in turn, and the song is rewritten.
prepare "$warned"
(cd -- "$dir" && POSIXLY_CORRECT=1 exec timeout 10 "$bin" song.mml -n -x) \
    >"$out" 2>"$err" </dev/null
status=$?
{
    cat "$warning"
    printf 'quilvane: %s: No such file or directory\n' -n -x
} >"$expect/posix_err"
cat "$banner" "$please" "$please" >"$expect/banner_please_twice"
check "POSIXLY_CORRECT song.mml -n -x: exit status" equals "$status" 1
check "POSIXLY_CORRECT song.mml -n -x: standard output" same_bytes "$out" "$expect/banner_please_twice"
check "POSIXLY_CORRECT song.mml -n -x: the warning, then both names reported" \
    same_bytes "$err" "$expect/posix_err"
check "POSIXLY_CORRECT song.mml -n -x: the song is rewritten" \
    same_bytes "$dir/song.mml" "$warned_result"

# "--" still ends the options, and every name after it is a song.
prepare "$warned"
run_in "$dir" song.mml -- -n other.mml
printf 'quilvane: %s: No such file or directory\n' -n other.mml >"$expect/missing_two"
cat "$warning" "$expect/missing_two" >"$expect/warning_missing_two"
check_outputs "song.mml -- -n other.mml" 1 "$expect/banner_please_twice" \
    "$expect/warning_missing_two"
check "song.mml -- -n other.mml: the song is rewritten" same_bytes "$dir/song.mml" "$warned_result"
check "song.mml -- -n other.mml: no other file" folder_holds "$dir" song.mml

# ---------------------------------------------------------------------------

# GCC's warning options: -Wno-KIND, -Werror, -Werror=KIND; -w wins over
# them; a -W word is never split into short options.

printf 'quilvane: song.mml: 1 warning treated as errors; nothing is written\n' >"$expect/fatal_only"
cat "$warning_error" "$expect/fatal_only" >"$expect/fatal_kind"
gcc_cases=(
    "-Wno-octave|0|$empty|$warned_result"
    "-Werror|1|$expect/fatal_kind|$warned"
    "-Werror=octave|1|$expect/fatal_kind|$warned"
    "-Werror=sharp,zero-block|0|$warning|$warned_result"
    "-Wno-octave -Werror|0|$empty|$warned_result"
    "-w -W|0|$empty|$warned_result"
    "-W -w|0|$empty|$warned_result"
    "-Werror=octave -w|0|$empty|$warned_result"
    "-Wall -Wextra|0|$warning|$warned_result"
    "-Wall -Werror|1|$expect/fatal_kind|$warned"
    "-fno-diagnostics-show-caret|0|$warning_first_line|$warned_result"
    "-fno-diagnostics-show-caret -fdiagnostics-show-caret|0|$warning|$warned_result"
    "-fdiagnostics-color=auto|0|$warning|$warned_result"
    "-fdiagnostics-color=never|0|$warning|$warned_result"
    "-fdiagnostics-parseable-fixits|0|$warning_fixit|$warned_result"
    "-fdiagnostics-parseable-fixits -fno-diagnostics-show-caret|0|$warning_first_line_fixit|$warned_result"
    "-fdiagnostics-parseable-fixits -fno-diagnostics-parseable-fixits|0|$warning|$warned_result"
)
for case in "${gcc_cases[@]}"; do
    IFS='|' read -r spelling wanted_status wanted_err wanted_song <<<"$case"
    read -r -a options <<<"$spelling"
    prepare "$warned"
    run_in "$dir" -q "${options[@]}" song.mml
    check_outputs "$spelling, warned song" "$wanted_status" "$empty" "$wanted_err"
    check "$spelling, warned song: the song" same_bytes "$dir/song.mml" "$wanted_song"
done
# Colour as GCC's: always, even with NO_COLOR; auto and never, none in a file.
for spelling in "-fdiagnostics-color=always" "-fdiagnostics-color"; do
    prepare "$warned"
    (cd -- "$dir" && NO_COLOR=1 exec timeout 10 "$bin" -q -n "$spelling" song.mml) \
        >"$out" 2>"$err" </dev/null
    check "$spelling: exit status" equals "$?" 0
    check "$spelling: the place in bold" holds_text "$err" $'\33[01m\33[Ksong.mml:2:17:\33[m\33[K '
    check "$spelling: warning: in bold magenta" holds_text "$err" $'\33[01;35m\33[Kwarning: \33[m\33[K'
    check "$spelling: the caret in bold green" holds_text "$err" $'\33[01;32m\33[K^\33[m\33[K'
done
# auto colours when standard error is a terminal, as script(1) gives the
# program one, unless NO_COLOR is set and not empty. Not under Wine, whose
# console draws what a program writes with cursor codes of its own.
if [ "$test_system" == windows ]; then
    skip "on a terminal" "Wine's console redraws the output with cursor codes of its own"
elif command -v script >/dev/null; then
    for case in "unset|colour" "1|no colour" "|colour"; do
        IFS='|' read -r no_color wanted <<<"$case"
        prepare "$warned"
        (cd -- "$dir" && if [ "$no_color" = unset ]; then unset NO_COLOR; else export NO_COLOR="$no_color"; fi &&
            exec timeout 10 script -qec "$(printf '%q ' "$bin" -q -n song.mml)" /dev/null) \
            >"$out" 2>&1 </dev/null
        if [ "$wanted" = colour ]; then
            check "on a terminal, NO_COLOR $no_color: colours" holds_text "$out" $'\33[01;35m\33[Kwarning: '
        else
            check "on a terminal, NO_COLOR $no_color: no colours" lacks_text "$out" $'\33['
            check "on a terminal, NO_COLOR $no_color: the warning" holds_text "$out" 'song.mml:2:17: warning: '
        fi
    done
fi

prepare "$warned"
run_in "$dir" -q -n -Werror -fdiagnostics-color=always song.mml
check "-Werror in colour: error: in bold red" holds_text "$err" $'\33[01;31m\33[Kerror: \33[m\33[K'
check "-Werror in colour: its option in bold red" holds_text "$err" $'[\33[01;31m\33[K-Werror=octave\33[m\33[K]'

for case in '-Wno-sharpx|names no warning kind "sharpx"' '-Wnosharp|unknown option "-Wnosharp"' \
    '-Wunused|unknown option "-Wunused"' '-fdiagnostics-color=yes|not "yes"' \
    '-fdiagnostics-show-carets|unknown option "-fdiagnostics-show-carets"' \
    '-fdiagnostics-parseable-fixit|unknown option "-fdiagnostics-parseable-fixit"'; do
    IFS='|' read -r spelling said <<<"$case"
    prepare "$warned"
    run_in "$dir" "$spelling" song.mml
    check "$spelling: exit status" equals "$status" 2
    check "$spelling: one line on standard error" one_line "$err"
    check "$spelling: reads the whole word, not letters of it" holds_text "$err" "$said"
    check "$spelling: the song is untouched" untouched "$dir/song.mml" "$warned"
done

# ---------------------------------------------------------------------------
# Several songs: each checked, in order, with its own warnings.

prepare "$warned"
cp -- "$song" "$dir/plain.mml"
cp -- "$warned" "$dir/again.mml"
run_in "$dir" -n song.mml plain.mml again.mml
{ cat "$warning"; sed 's/^song\.mml:/again.mml:/' "$warning"; } >"$expect/two_warnings"
check_outputs "-n song.mml plain.mml again.mml" 0 "$banner" "$expect/two_warnings"
check "-n, several songs: all untouched" untouched "$dir/song.mml" "$warned"

for spelling in "-o out.mml song.mml plain.mml" "-o - song.mml plain.mml" "song.mml -" \
    "--watch -o out.mml song.mml plain.mml"; do
    read -r -a arguments <<<"$spelling"
    prepare "$warned"
    cp -- "$song" "$dir/plain.mml"
    run_in "$dir" "${arguments[@]}"
    check "$spelling: exit status" equals "$status" 2
    check "$spelling: one line on standard error" one_line "$err"
    check "$spelling: standard output is empty" same_bytes "$out" "$empty"
    check "$spelling: nothing made" folder_holds "$dir" plain.mml song.mml
done

# ---------------------------------------------------------------------------
# Standard output closed at the start: a result that would go there fails
# with one line rather than vanish.

printf 'quilvane: standard output is closed, so the song cannot be written to it; nothing is read\n' \
    >"$expect/closed_song"
printf 'quilvane: standard output is closed, so the diff cannot be written to it; nothing is read\n' \
    >"$expect/closed_diff"
closed_cases=(
    "-o - song.mml|1|$expect/closed_song"
    "-|1|$expect/closed_song"
    "--diff song.mml|2|$expect/closed_diff"
)
for case in "${closed_cases[@]}"; do
    IFS='|' read -r spelling wanted_status wanted_err <<<"$case"
    if [ "$test_system" == windows ]; then
        skip "$spelling, standard output closed" "Wine hands a program a standard output of its own"
        continue
    fi
    read -r -a arguments <<<"$spelling"
    prepare "$warned"
    (cd -- "$dir" && exec timeout 10 "$bin" -q "${arguments[@]}") >&- 2>"$err" <"$warned"
    status=$?
    check "$spelling, standard output closed: exit status" equals "$status" "$wanted_status"
    check "$spelling, standard output closed: one line" same_bytes "$err" "$wanted_err"
    check "$spelling, standard output closed: the song is untouched" untouched "$dir/song.mml" "$warned"
done

# ---------------------------------------------------------------------------
# --fix: the fixes of the warnings written into the song itself, definitions
# and blocks kept; --diff shows them, and GNU patch applies the diff as --fix
# writes the song.

fixed_song="$expect/warned.fixed"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e EKOF> v12@1 f\n' >"$fixed_song"
prepare "$warned"
run_in "$dir" -q -b --fix song.mml
check "--fix: exit status" equals "$status" 0
check "--fix: the song holds the fix" same_bytes "$dir/song.mml" "$fixed_song"
check "--fix: says what it fixed" equals "$(tr -d '\r' <"$out")" "song.mml: 1 warning fixed"
check "--fix: the backup holds the song as it was" same_bytes "$dir/song.mml.orig" "$warned"
run_in "$dir" -q -n song.mml
check "--fix: the next run warns no more" equals "$(cat "$err")" ""
run_in "$dir" -q --fix song.mml
check "--fix, nothing left to fix: says so" equals "$(tr -d '\r' <"$out")" "song.mml: nothing to fix"
prepare "$warned"
run_in "$dir" -q --fix --diff song.mml
check "--fix --diff: status 1, a change shown" equals "$status" 1
check "--fix --diff: the song is untouched" untouched "$dir/song.mml" "$warned"
cp -- "$out" "$dir/fix.diff"
(cd -- "$dir" && patch -s -p0 <fix.diff)
check "--fix --diff: patch makes what --fix writes" same_bytes "$dir/song.mml" "$fixed_song"
prepare "$warned"
run_in "$dir" -q --fix -o out.mml song.mml
check "--fix -o: the output holds the fixed song" same_bytes "$dir/out.mml" "$fixed_song"
check "--fix -o: the song is untouched" untouched "$dir/song.mml" "$warned"
for combination in "--restore" "--watch -o out.mml" "-n"; do
    prepare "$warned"
    # shellcheck disable=SC2086
    run_in "$dir" -q --fix $combination song.mml
    check "--fix $combination: refused" equals "$status" 2
    check "--fix $combination: the song is untouched" untouched "$dir/song.mml" "$warned"
done

report
