#!/usr/bin/env bash
# The README's recipe for EDITOR (neovim, emacs, or vim with ALE) in the real editor, run
# headless: its file is written, exactly as the README shows it, into the
# home folder of a fresh user, the editor opens a copy of
# examples/mistakes.mml with lines of Japanese text and an emoji before the
# warnings on them, and a session script (neovim_session.lua,
# emacs_session.el, vim_session.vim) plays a composer's session through the editor's own
# language client. What the editor saw must be what the command line says
# of the same text: every warning at its line and byte column with its kind;
# after the quick fix of one warning, the line as the fix writes it and,
# once the server has analysed the change, the warnings of the fixed song;
# on hover the block's expansion as the run writes it; and the jump to the
# definition on the "@EK1" line.
#
#   bash run_editor_recipe.sh <neovim|emacs|vim> <path-to-quilvane> <README.md> <path-to-examples-dir>

set -u
here=$(dirname -- "$(readlink -f -- "$0")")
source "$here/../end_to_end/checks.sh"
source "$here/documented_text.sh"

require_arguments 4 "bash run_editor_recipe.sh <neovim|emacs|vim> <path-to-quilvane> <README.md> <path-to-examples-dir>" "$@"
editor=$1
bin=$(readlink -f -- "$2")
readme=$(readlink -f -- "$3")
examples=$(readlink -f -- "$4")
require_executable "$bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home" "$work/bin" "$work/songs"
ln -s -- "$bin" "$work/bin/quilvane"

# Each editor's recipe: the language of its blocks in the README, the comment
# that names their files, and the files (for Vim, those of the :make recipe
# too, whose first file ALE needs as well).
case $editor in
    neovim) recipe=(lua -- "~/.config/nvim/init.lua") ;;
    emacs) recipe=(elisp ';;' "~/.emacs.d/init.el") ;;
    vim) recipe=(vim '"' "~/.vim/ftdetect/mml.vim ~/.vim/after/ftplugin/mml.vim ~/.vim/ale_linters/mml/quilvane.vim") ;;
    *) echo "run_editor_recipe.sh: no editor '$editor'" >&2; exit 2 ;;
esac
written=$(write_recipe_files "$readme" "$home" "${recipe[0]}" "${recipe[1]}" | tr '\n' ' ')
check "the README's $editor recipe names its files" equals "$written" "${recipe[2]} "
# What the README asks of a Vim user's vimrc for ALE.
[ "$editor" = vim ] &&
    printf '%s\n' 'unlet! skip_defaults_vim' 'source $VIMRUNTIME/defaults.vim' 'packadd! ale' >"$home/.vim/vimrc"

# mistakes.mml with two lines after its definitions whose warnings stand
# after text of several bytes a character: Japanese (three bytes, one UTF-16
# unit) and an emoji (four bytes, two units).
song="$work/songs/song.mml"
sed '8a\
; 夜の港 EK1 c d EKOF\
; 🎵 EK1 c# EKOF' "$examples/mistakes.mml" >"$song"
cp -- "$song" "$work/song.before"
fix_line=10 fixed_text='; 🎵 EK1 c+ EKOF'
hover_line=11
# ALE 3.3 reads the protocol's columns as bytes, which they are not on the
# two lines above: it is held to the rest of the song, and fixes a line of
# plain ASCII.
left_out='^$'
if [ "$editor" = vim ]; then
    left_out='^(9|10):'
    fix_line=12 fixed_text='B o4 EK1 c+ d f+ EKOF'
fi

# What the command line says of a song: LINE:COLUMN:KIND:quilvane, a line
# each, sorted as the session sorts them.
warnings_of() { # SONG
    "$bin" -q -n -fno-diagnostics-show-caret "$1" 2>&1 |
        sed -nE 's/^.*:([0-9]+):([0-9]+): warning: .* \[([^]]+)\]$/\1:\2:\3:quilvane/p' |
        sort -t: -k1,1n -k2,2n | grep -v -E "$left_out"
}

# The editor as its user starts it, but headless; Emacs in batch activates
# its packages (eglot, for Emacs 28) and loads the init file as Emacs does
# at start-up. Bounded, since an editor waiting for a key would never end.
case $editor in
    neovim) start=(nvim --headless -i NONE -c "luafile $here/neovim_session.lua" song.mml) ;;
    emacs) start=(emacs --batch -f package-activate-all -l "$home/.emacs.d/init.el"
                  -l "$here/emacs_session.el") ;;
    vim) start=(vim -N -E -s -u "$home/.vim/vimrc" -i NONE -c "edit song.mml" -S "$here/vim_session.vim") ;;
esac
(cd -- "$work/songs" &&
    env -u XDG_CONFIG_HOME HOME="$home" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
        XDG_CACHE_HOME="$work/cache" PATH="$work/bin:$PATH" QUILVANE_SONG="$song" \
        QUILVANE_SESSION_LOG="$work/session" QUILVANE_FIX_KIND=sharp \
        QUILVANE_FIX_LINE=$fix_line QUILVANE_HOVER_LINE=$hover_line \
        timeout 120 "${start[@]}" </dev/null >"$work/editor.out" 2>&1)
check "$editor ends the session" equals "$?" 0
[ -s "$work/session" ] || { cat -- "$work/editor.out"; printf 'FAIL no session log\n'; exit 1; }
grep FAILED "$work/session"

session_part() { sed -n "s/^$1 //p" "$work/session"; }
session_diagnostics() { session_part "$1" | grep -v -E "$left_out"; }
contains() { # TEXT PART
    [[ "$1" == *"$2"* ]] && return 0
    why="no '$2' in '$1'"
    return 1
}
check "the diagnostics are the command line's warnings, at the same lines and byte columns" \
    equals "$(session_diagnostics diagnostic)" "$(warnings_of "$song")"

check "the quick fix rewrites the line of the warning as its fix says" \
    equals "$(session_part 'line after fix')" "$fixed_text"
sed "${fix_line}s/.*/$fixed_text/" "$work/song.before" >"$work/song.fixed"
check "after the fix the diagnostics are those of the fixed song" \
    equals "$(session_diagnostics 'after fix')" "$(warnings_of "$work/song.fixed")"
check "the session never wrote the song" same_bytes "$song" "$work/song.before"

# The hover shows the block's expansion, each editor as it renders Markdown:
# the first line of text after "Expands to:" (a code block's fence or
# indent aside) is what the run writes in the block's place.
"$bin" -q -o "$work/expanded.mml" "$song" 2>/dev/null
expansion=$(session_part hover | sed -E 's/^ +//; s/ +$//' |
    awk '/^Expands to:/ { after = 1; next } after && $0 != "" && !/^```/ { print; exit }')
check "the hover shows an expansion" test "${#expansion}" -gt 20
check "the hover's expansion is what the run writes for the block" \
    contains "$(sed -n "${hover_line}p" "$work/expanded.mml")" "$expansion"
check "the hover names the definition it uses" \
    contains "$(session_part hover)" '@EK1 = { 8 16 v12 v6 @1 @2 }'

check "go to definition lands on the definition's line" \
    equals "$(session_part definition)" "4:1 @EK1 = { 8 16 v12 v6 @1 @2 }"

report
