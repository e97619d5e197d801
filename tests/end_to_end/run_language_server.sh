#!/usr/bin/env bash
# quilvane --lsp through the real binary: framed sessions piped in, every
# response read back by its Content-Length and judged by jq. The shipped
# mistakes song is checked against the warnings a run prints, so the two
# front ends must agree on every place. Usage: run_language_server.sh BINARY EXAMPLES
set -uo pipefail
source "$(dirname -- "$(readlink -f -- "$0")")/checks.sh"
require_arguments 2 "BINARY EXAMPLES" "$@"
binary=$1
examples=$2
require_executable "$binary"
command -v jq >/dev/null || { echo "jq is needed (bash scripts/setup tests)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A body framed as the base protocol frames it (its length in bytes).
frame() { # BODY
    local LC_ALL=C
    printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"
}
request() { # ID METHOD PARAMS
    frame "{\"jsonrpc\":\"2.0\",\"id\":$1,\"method\":\"$2\",\"params\":$3}"
}
notify() { # METHOD PARAMS
    frame "{\"jsonrpc\":\"2.0\",\"method\":\"$1\",\"params\":$2}"
}
# The bodies of the server's output, one JSON text a line; a header that
# is not exactly "Content-Length: N" CR LF CR LF, or a body cut short, is
# printed as "BAD FRAMING", which no check accepts.
bodies() { # FILE
    LC_ALL=C awk 'BEGIN { RS = "^$" } {
        text = $0
        while (length(text) > 0) {
            if (!match(text, /^Content-Length: [0-9]+\r\n\r\n/)) { print "BAD FRAMING"; exit }
            n = substr(text, 17, RLENGTH - 20) + 0
            if (length(text) < RLENGTH + n) { print "BAD FRAMING"; exit }
            print substr(text, RLENGTH + 1, n)
            text = substr(text, RLENGTH + n + 1)
        }
    }' "$1"
}
# Runs the server on the bytes of FILE; sets `status`, and `out` to the
# file of bodies. Bounded: a server that hangs fails with status 124.
serve() { # INPUT-FILE
    timeout 30 "$binary" --lsp <"$1" >"$work/raw" 2>"$work/err"
    status=$?
    bodies "$work/raw" >"$work/bodies"
    out="$work/bodies"
}
# True when jq finds EXPRESSION true of the bodies read as one array.
answers() { # FILE EXPRESSION
    if jq -e -s "$2" "$1" >/dev/null 2>&1; then return 0; fi
    why="jq '$2' is not true of: $(head -c 600 "$1")"
    return 1
}

initialize='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{}}}'
handshake() { frame "$initialize"; notify initialized '{}'; }

# ---------------------------------------------------------------------------
# A whole session on the mistakes song, kept on disk where the server could
# read it (it must not: it analyses what it is sent, and writes nothing).

mkdir "$work/song"
cp -- "$examples/mistakes.mml" "$work/song/song.mml"
chmod u+w "$work/song/song.mml"
uri="file://$work/song/song.mml"
text=$(jq -Rs . <"$examples/mistakes.mml")
{
    handshake
    notify textDocument/didOpen "{\"textDocument\":{\"uri\":\"$uri\",\"languageId\":\"mml\",\"version\":1,\"text\":$text}}"
    request 1 textDocument/hover "{\"textDocument\":{\"uri\":\"$uri\"},\"position\":{\"line\":8,\"character\":20}}"
    request 2 textDocument/codeAction "{\"textDocument\":{\"uri\":\"$uri\"},\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":0}},\"context\":{\"diagnostics\":[],\"only\":[\"source\"]}}"
    request 3 textDocument/documentSymbol "{\"textDocument\":{\"uri\":\"$uri\"}}"
    request 4 shutdown null
    notify exit null
} >"$work/session"
before=$(ls -la --time-style=full-iso "$work/song" | grep -v " \.\.$")
serve "$work/session"
check "session: exit status 0 after shutdown and exit" equals "$status" 0
check "session: nothing on standard error" equals "$(wc -c <"$work/err")" 0
check "session: every message framed" equals "$(grep -c 'BAD FRAMING' "$out")" 0
check "session: initialize names the server and UTF-16" answers "$out" \
    '.[0].id == 0 and .[0].result.serverInfo.name == "quilvane" and .[0].result.capabilities.positionEncoding == "utf-16"'
# The run's warnings, as "LINE:COLUMN kind", against the diagnostics (the
# song is ASCII: a UTF-16 character is a byte).
"$binary" -q -n -fno-diagnostics-show-caret "$examples/mistakes.mml" 2>&1 >/dev/null |
    sed -n 's/^.*mistakes\.mml:\([0-9]*\):\([0-9]*\): warning: .*\[\([a-z-]*\)\]$/\1:\2 \3/p' |
    sort >"$work/run_places"
jq -r -s '.[] | select(.method == "textDocument/publishDiagnostics") | .params.diagnostics[] |
    "\(.range.start.line + 1):\(.range.start.character + 1) \(.code)"' "$out" | sort >"$work/lsp_places"
check "session: the run warns about the song" test -s "$work/run_places"
check "session: the diagnostics stand where the run's warnings do" \
    same_bytes "$work/lsp_places" "$work/run_places"
check "session: each diagnostic a warning from quilvane with a message" answers "$out" \
    '[.[] | select(.method == "textDocument/publishDiagnostics") | .params.diagnostics[]] |
     all(.severity == 2 and .source == "quilvane" and (.message | length > 0))'
check "session: hover on a block shows its MML" answers "$out" \
    '.[] | select(.id == 1) | .result.contents.value | contains("```mml\n")'
check "session: the whole song's fixes offered" answers "$out" \
    '.[] | select(.id == 2) | .result | map(.kind) | index("source.fixAll") != null'
check "session: symbols for definitions and blocks" answers "$out" \
    '.[] | select(.id == 3) | .result | (map(select(.kind == 14)) | length) >= 3 and (map(select(.kind == 24)) | length) >= 5'
check "session: shutdown answered with null" answers "$out" '.[] | select(.id == 4) | .result == null'
after=$(ls -la --time-style=full-iso "$work/song" | grep -v " \.\.$")
check "session: no file written or changed" equals "$after" "$before"
check "session: the song on disk untouched" same_bytes "$work/song/song.mml" "$examples/mistakes.mml"

# ---------------------------------------------------------------------------
# Endings and bad input: an answer where the protocol has one, and the
# server reads on.

{ handshake; notify exit null; } >"$work/input"
serve "$work/input"
check "exit without shutdown: status 1" equals "$status" 1

{ handshake; } >"$work/input"
serve "$work/input"
check "end of input: the server ends, status 1" equals "$status" 1

{ handshake; frame '{"jsonrpc":"2.0","id":5,"method":'; request 6 shutdown null; notify exit null; } >"$work/input"
serve "$work/input"
check "invalid JSON: parse error with a null id, then served" answers "$out" \
    '.[1].id == null and .[1].error.code == -32700 and .[2].id == 6 and .[2].result == null'
check "invalid JSON: status 0" equals "$status" 0

{ handshake; request 7 textDocument/rename '{}'; notify textDocument/didChange '{"textDocument":{"uri":"file:///never.mml","version":2},"contentChanges":[{"text":"c"}]}'; request 8 shutdown null; } >"$work/input"
serve "$work/input"
check "unknown method: -32601; a change to a document never opened: nothing" answers "$out" \
    '(.[1].id == 7 and .[1].error.code == -32601) and .[2].id == 8 and length == 3'

{ request 9 textDocument/hover '{}'; handshake; } >"$work/input"
serve "$work/input"
check "request before initialize: -32002" answers "$out" '.[0].id == 9 and .[0].error.code == -32002'

{ handshake; printf 'Content-Length: 500\r\n\r\n{"jsonrpc":"2.0"'; } >"$work/input"
serve "$work/input"
check "a Content-Length the input does not hold: parse error, then the end" answers "$out" \
    '.[1].id == null and .[1].error.code == -32700'
check "a Content-Length the input does not hold: status 1, no hang" equals "$status" 1

{ handshake; printf 'Content-Length: 99999999999\r\n\r\n{}'; } >"$work/input"
serve "$work/input"
check "a length above the limit: refused" answers "$out" '.[1].id == null and .[1].error.code == -32600'

{ handshake; printf 'Content-Type: x\r\n\r\n{}'; request 10 shutdown null; } >"$work/input"
serve "$work/input"
check "a header without Content-Length: parse error, then served" answers "$out" \
    '.[1].error.code == -32700 and .[2].id == 10'

# ---------------------------------------------------------------------------
# The command line.

"$binary" --lsp song.mml </dev/null >"$work/raw" 2>"$work/err"
check "--lsp with a song: a mistake on the command line" equals "$?" 2
check "--lsp with a song: one line saying so" holds_text "$work/err" '"--lsp"'
"$binary" --lsp -q </dev/null >/dev/null 2>&1
check "--lsp with another option: a mistake on the command line" equals "$?" 2
"$binary" --help >"$work/raw"
check "--help names --lsp" holds_text "$work/raw" "      --lsp "

report
