#!/usr/bin/env bash
# Writes the first inputs of language_server_fuzzer into FOLDER: a whole
# session on each shipped song (first byte 0: the server's input), and each
# song followed by a few edits (first byte 1: the document edits).
# Usage: language_server_seeds.sh EXAMPLES FOLDER
set -euo pipefail
examples=$1
folder=$2
mkdir -p -- "$folder"
frame() { local LC_ALL=C; printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
uri='"textDocument":{"uri":"file:///a.mml"'
number=0
for song in "$examples"/*.mml; do
    number=$((number + 1))
    text=$(head -c 3000 -- "$song" | jq -Rs .)
    {
        printf '\0'
        frame '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{"general":{"positionEncodings":["utf-8"]}},"initializationOptions":{"warnings":{"errors":["octave"]}}}}'
        frame '{"jsonrpc":"2.0","method":"initialized","params":{}}'
        frame "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{$uri,\"version\":1,\"text\":$text}}}"
        frame "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didChange\",\"params\":{$uri,\"version\":2},\"contentChanges\":[{\"range\":{\"start\":{\"line\":1,\"character\":2},\"end\":{\"line\":1,\"character\":4}},\"text\":\"EK1 c\"}]}}"
        frame "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"textDocument/hover\",\"params\":{$uri},\"position\":{\"line\":4,\"character\":15}}}"
        frame "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"textDocument/codeAction\",\"params\":{$uri},\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":9,\"character\":0}},\"context\":{\"diagnostics\":[]}}}"
        frame "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"textDocument/completion\",\"params\":{$uri},\"position\":{\"line\":4,\"character\":4}}}"
        frame "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"textDocument/documentSymbol\",\"params\":{$uri}}}"
        frame '{"jsonrpc":"2.0","id":5,"method":"shutdown"}'
        frame '{"jsonrpc":"2.0","method":"exit"}'
    } >"$folder/session-$number"
    { printf '\1'; head -c 1000 -- "$song"; printf '\0\1\2\1\3\2ab\0\0\0\5\1x'; } >"$folder/edits-$number"
done
