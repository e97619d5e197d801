#!/usr/bin/env bash
# The manual page's EXAMPLE section, run as a reader copies it: its example
# blocks (.EX ... .EE), read from the page's source in order, are the song,
# the commands and what each prints or writes. Also the editor's pipe of
# NOTES, on the same song from standard input.
#
#   bash run_manual_example.sh <path-to-quilvane> <quilvane.1>

set -u
here=$(dirname -- "$(readlink -f -- "$0")")
source "$here/../end_to_end/checks.sh"

require_arguments 2 "bash run_manual_example.sh <path-to-quilvane> <quilvane.1>" "$@"
bin=$(readlink -f -- "$1")
manual=$(readlink -f -- "$2")
require_executable "$bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out="$work/out"
err="$work/err"
mkdir "$work/expect" "$work/blocks"
write_banner "$work/expect/banner"
empty="$work/expect/empty"
: >"$empty"

# Every example block of the section SECTION (".SH SECTION"), as its text
# reads on the terminal, one file each: $work/blocks/SECTION.1, .2, ...
# The escapes the page uses become their characters.
read_blocks() { # SECTION
    awk -v section="$1" -v prefix="$work/blocks/$1." '
        /^\.SH / { inside = ($0 == ".SH " section); next }
        !inside { next }
        $0 == ".EX" { count++; file = prefix count; printf "" >file; next }
        $0 == ".EE" { close(file); file = ""; next }
        file != "" {
            gsub(/\\\(rs/, "\\"); gsub(/\\e/, "\\"); gsub(/\\-/, "-")
            gsub(/\\f[IRBP]/, ""); gsub(/\\&/, "")
            print >file
        }' "$manual"
}
read_blocks EXAMPLE
read_blocks NOTES
block() { cat -- "$work/blocks/$1"; }

check "the EXAMPLE section shows nine blocks" test -f "$work/blocks/EXAMPLE.9"

# A command as the page shows it, "quilvane" being the program, in FOLDER.
run_shown() { # FOLDER COMMAND-LINE
    (cd -- "$1" && bin=$bin timeout "$run_limit" bash -c "${2//quilvane /\"\$bin\" }") \
        >"$out" 2>"$err" <"${input:-/dev/null}"
    status=$?
}

# The song, then the run that rewrites it: the result shown, no warning.
prepare
block EXAMPLE.1 >"$dir/song.mml"
block EXAMPLE.3 | head -c -1 >"$work/expect/result"
run_shown "$dir" "$(block EXAMPLE.2)"
check_outputs "the example's run" 0 "$work/expect/banner" "$empty"
check "the example's song becomes the result shown" same_bytes "$dir/song.mml" "$work/expect/result"

# The second line shown instead, without the "<" before "EKOF" and with a
# note after it: the warning shown (its first line one line, broken on the
# page at spaces; the source line and caret, which begin with a space, as
# they stand), and the song left as it is.
prepare
{ block EXAMPLE.1 | head -n 1; block EXAMPLE.4; } >"$dir/song.mml"
cp -- "$dir/song.mml" "$work/expect/song_without"
block EXAMPLE.6 | awk '/^ / { if (first != "") print first; first = ""; print; next }
                         { first = first == "" ? $0 : first " " $0 }
                         END { if (first != "") print first }' >"$work/expect/warning"
run_shown "$dir" "$(block EXAMPLE.5)"
check_outputs "the check without the \"<\"" 0 "$work/expect/banner" "$work/expect/warning"
check "the check leaves the song as it is" same_bytes "$dir/song.mml" "$work/expect/song_without"

# -o writes the result beside the song.
run_shown "$dir" "$(block EXAMPLE.7)"
check "-o ends with status 0" equals "$status" 0
check "-o leaves the song as it is" same_bytes "$dir/song.mml" "$work/expect/song_without"
check "-o writes the result beside it" equals "$(tail -n 1 "$dir/song.out.mml")" "$trailer"

# The JSON document, broken on the page where spaces and commas allow:
# compared with every space and line end taken out of both.
run_shown "$dir" "$(block EXAMPLE.8)"
check "the JSON check ends with status 0" equals "$status" 0
check "the JSON check prints nothing on standard output" same_bytes "$out" "$empty"
check "the JSON check prints the document shown" \
    equals "$(tr -d ' \n' <"$err")" "$(block EXAMPLE.9 | tr -d ' \n')"
if command -v jq >/dev/null; then
    check "the document is one line of JSON" equals "$(wc -l <"$err") $(jq -c 'length' <"$err")" "1 1"
fi

# The editor's pipe: the warnings name the file given.
input="$work/expect/song_without"
run_shown "$dir" "$(block NOTES.1)"
check "the editor's pipe ends with status 0" equals "$status" 0
check "the editor's pipe prints nothing on standard output" same_bytes "$out" "$empty"
check "the editor's pipe names song.mml" same_bytes "$err" "$work/expect/warning"
unset input

report
