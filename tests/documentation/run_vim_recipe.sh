#!/usr/bin/env bash
# The README's Vim recipe in the real Vim: its files are written, exactly as
# the README shows them, into the home folder of a fresh user, and Vim, run
# headless as that user would start it (Vim's defaults, no vimrc of its own),
# opens examples/mistakes.mml and runs :make. The quickfix list must hold
# each warning of mistakes.warnings with its file, line, column, type and
# text; and :make on a song that does not exist must give an entry for that
# file with the reason.
#
#   bash run_vim_recipe.sh <path-to-quilvane> <README.md> <path-to-examples-dir>

set -u
here=$(dirname -- "$(readlink -f -- "$0")")
source "$here/../end_to_end/checks.sh"
source "$here/documented_text.sh"

require_arguments 3 "bash run_vim_recipe.sh <path-to-quilvane> <README.md> <path-to-examples-dir>" "$@"
bin=$(readlink -f -- "$1")
readme=$(readlink -f -- "$2")
examples=$(readlink -f -- "$3")
require_executable "$bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home" "$work/bin" "$work/songs"
# The recipe calls the program by its name, as an installed one.
ln -s -- "$bin" "$work/bin/quilvane"
cp -- "$examples/mistakes.mml" "$work/songs/"

written=$(write_vim_recipe "$readme" "$home" | tr '\n' ' ')
check "the README's Vim recipe names its two files" \
    equals "$written" "~/.vim/ftdetect/mml.vim ~/.vim/after/ftplugin/mml.vim "

# What the test has Vim do once the song is open: :make, then write the
# filetype and every valid quickfix entry, as FILE:LINE:COLUMN:TYPE:TEXT.
cat >"$work/make_and_list.vim" <<'END_OF_SCRIPT'
silent make
call writefile([&filetype] + map(filter(getqflist(), 'v:val.valid'),
      \ {_, entry -> bufname(entry.bufnr) .. ':' .. entry.lnum .. ':' .. entry.col
      \ .. ':' .. entry.type .. ':' .. entry.text}), '../quickfix')
qall!
END_OF_SCRIPT

# Vim as a user starts it, but headless: -u DEFAULTS loads Vim's defaults
# (filetype plugins on) as a user without a vimrc gets them; -i NONE keeps
# viminfo out. Edits SONG in $work/songs and leaves the list in
# $work/quickfix. Bounded, since a Vim waiting for a key would never end.
run_vim() { # SONG
    rm -f -- "$work/quickfix"
    (cd -- "$work/songs" &&
        HOME="$home" PATH="$work/bin:$PATH" timeout 60 vim -N -E -s -u DEFAULTS -i NONE \
            -c "edit $1" -S "$work/make_and_list.vim" </dev/null >"$work/vim.out" 2>&1)
    vim_status=$?
}

# The quickfix entries that the warnings of mistakes.warnings must give:
# "mistakes.mml:9:19: warning: TEXT" becomes "mistakes.mml:9:19:w:TEXT".
{
    echo mml
    sed -E 's/^([^:]+):([0-9]+):([0-9]+): warning: /\1:\2:\3:w:/' "$examples/mistakes.warnings"
} >"$work/wanted"

run_vim mistakes.mml
check "vim ends" equals "$vim_status" 0
check "the recipe's :make fills the quickfix list with every warning of mistakes.mml" \
    same_bytes "$work/quickfix" "$work/wanted"
check "the warnings are as many as mistakes.warnings holds" \
    equals "$(($(wc -l <"$work/quickfix") - 1))" "$(wc -l <"$examples/mistakes.warnings")"
check ":make only checks the song" same_bytes "$work/songs/mistakes.mml" "$examples/mistakes.mml"

# A failure names the file, without a line: "quilvane: FILE: REASON".
run_vim missing.mml
printf '%s\n' mml 'missing.mml:0:0::No such file or directory' >"$work/wanted"
check "vim ends on a song that does not exist" equals "$vim_status" 0
check "a song that cannot be read gives one entry with the reason" \
    same_bytes "$work/quickfix" "$work/wanted"

report
