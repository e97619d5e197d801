# Reads the text that README.md shows, so that the tests run what a reader
# copies. Sourced by the documentation scripts.

# The lines of the first fenced block (``` ... ```) after the line that
# begins with MARKER, such as "<!-- example song", without the fences.
# Prints nothing when there is no such block.
block_after_marker() { # DOCUMENT MARKER
    awk -v marker="$2" '
        index($0, marker) == 1 { marked = 1; next }
        marked && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$1"
}

# Every fenced block of LANGUAGE (the word after its opening ```), each line
# prefixed by the block's number from 1 and a tab.
blocks_of_language() { # DOCUMENT LANGUAGE
    awk -v language="$2" '
        inside && /^```/ { inside = 0; next }
        !inside && $0 == "```" language { inside = 1; count++; next }
        inside { print count "\t" $0 }' "$1"
}

# Writes every file that a fenced block of LANGUAGE in DOCUMENT names on its
# first line, a comment in that language (COMMENT, such as '"' for Vim or
# '--' for Lua) followed by a path in the home folder, as in
#     " ~/.vim/ftdetect/mml.vim
# under the folder HOME, exactly as the block holds it. Prints the names
# written, one a line.
write_recipe_files() { # DOCUMENT HOME LANGUAGE COMMENT
    local number line current=0 path="" lead="$4 ~/"
    while IFS=$'\t' read -r number line; do
        if [ "$number" != "$current" ]; then
            current=$number
            path=""
            case $line in
                "$lead"*) path="$2/${line#"$lead"}" ;;
                *) continue ;;
            esac
            mkdir -p -- "$(dirname -- "$path")"
            : >"$path"
            printf '%s\n' "${line#"$4 "}"
        fi
        [ -n "$path" ] && printf '%s\n' "$line" >>"$path"
    done < <(blocks_of_language "$1" "$3")
}

# The files of the README's Vim recipe: write_recipe_files for Vim blocks.
write_vim_recipe() { # DOCUMENT HOME
    write_recipe_files "$1" "$2" vim '"'
}
