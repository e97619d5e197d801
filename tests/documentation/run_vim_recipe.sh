#!/usr/bin/env bash
# The README's Vim recipe in the real Vim: its files are written, exactly as
# the README shows them, into the home folder of a fresh user, and Vim, run
# headless as that user would start it (Vim's defaults, no vimrc of its own),
# opens a copy of examples/mistakes.mml named with a space, as the recipe's
# %:S must quote it, and runs :make. The quickfix list must hold each warning
# of mistakes.warnings with its file, line, column, type and text, and no
# entry for the source lines and carets under them; under -Werror each is an
# error, and the run's failure an entry for the file; and :make on a song
# that does not exist must give an entry for that file with the reason.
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
mkdir -p "$home" "$work/bin" "$work/fatal-bin" "$work/songs"
# The recipe calls the program by its name, as an installed one; and, to see
# the recipe read GCC's error form, as one that always adds -Werror.
ln -s -- "$bin" "$work/bin/quilvane"
printf '#!/bin/sh\nexec %q -Werror "$@"\n' "$bin" >"$work/fatal-bin/quilvane"
chmod +x "$work/fatal-bin/quilvane"
song="my song.mml"
cp -- "$examples/mistakes.mml" "$work/songs/$song"

written=$(write_vim_recipe "$readme" "$home" | tr '\n' ' ')
check "the README's Vim recipes name their files" \
    equals "$written" "~/.vim/ftdetect/mml.vim ~/.vim/after/ftplugin/mml.vim ~/.vim/ale_linters/mml/quilvane.vim "

# What the test has Vim do once the song is open: :make, then write the
# filetype and every valid quickfix entry, as FILE:LINE:COLUMN:TYPE:TEXT.
cat >"$work/make_and_list.vim" <<'END_OF_SCRIPT'
silent make
call writefile([&filetype, len(getqflist())] + map(filter(getqflist(), 'v:val.valid'),
      \ {_, entry -> bufname(entry.bufnr) .. ':' .. entry.lnum .. ':' .. entry.col
      \ .. ':' .. entry.type .. ':' .. entry.text}), '../quickfix')
qall!
END_OF_SCRIPT

# Vim as a user starts it, but headless: -u DEFAULTS loads Vim's defaults
# (filetype plugins on) as a user without a vimrc gets them; -i NONE keeps
# viminfo out. Edits SONG in $work/songs and leaves the list in
# $work/quickfix. Bounded, since a Vim waiting for a key would never end.
run_vim() { # SONG [BIN_FOLDER]
    rm -f -- "$work/quickfix"
    (cd -- "$work/songs" &&
        HOME="$home" PATH="${2:-$work/bin}:$PATH" timeout 60 vim -N -E -s -u DEFAULTS -i NONE \
            -c "edit ${1// /\\ }" -S "$work/make_and_list.vim" </dev/null >"$work/vim.out" 2>&1)
    vim_status=$?
}

# The quickfix entries that the warnings of mistakes.warnings must give:
# "mistakes.mml:9:19: warning: TEXT" becomes "my song.mml:9:19:w:TEXT"; the
# lines under it, which begin with a space, give none.
warning_count=$(grep -c -v '^ ' "$examples/mistakes.warnings")
{
    echo mml
    echo "$warning_count"
    grep -v '^ ' "$examples/mistakes.warnings" |
        sed -E "s/^([^:]+):([0-9]+):([0-9]+): warning: /$song:\\2:\\3:w:/"
} >"$work/wanted"

run_vim "$song"
check "vim ends" equals "$vim_status" 0
check "the recipe's :make fills the quickfix list with every warning of a song named with a space, and nothing else" \
    same_bytes "$work/quickfix" "$work/wanted"
check "the warnings are as many as mistakes.warnings holds" \
    equals "$(($(wc -l <"$work/quickfix") - 2))" "$warning_count"
check ":make only checks the song" same_bytes "$work/songs/$song" "$examples/mistakes.mml"

# Under -Werror: GCC's "error:" and "[-Werror=KIND]", and the failure of the
# run on the file.
{
    echo mml
    echo "$((warning_count + 1))"
    grep -v '^ ' "$examples/mistakes.warnings" |
        sed -E "s/^([^:]+):([0-9]+):([0-9]+): warning: (.*) \\[([^]]+)\\]\$/$song:\\2:\\3:e:\\4 [-Werror=\\5]/"
    echo "$song:0:0::$warning_count warnings treated as errors; nothing is written"
} >"$work/wanted"
run_vim "$song" "$work/fatal-bin"
check "vim ends under -Werror" equals "$vim_status" 0
check "under -Werror the recipe reads each error and the run's failure" \
    same_bytes "$work/quickfix" "$work/wanted"

# A failure names the file, without a line: "quilvane: FILE: REASON".
run_vim missing.mml
printf '%s\n' mml 2 'missing.mml:0:0::No such file or directory' >"$work/wanted"
check "vim ends on a song that does not exist" equals "$vim_status" 0
check "a song that cannot be read gives one entry with the reason" \
    same_bytes "$work/quickfix" "$work/wanted"

report
