#!/usr/bin/env bash
# The rewrite under faults, races and hostile folders, through the binary.
#
#   bash run_faults.sh <path-to-quilvane> [<path-to-fault-injection-library>]
#
# Runs as root, which may mount the small file systems the cases fill up and
# run the unprivileged cases as user nobody (via setpriv); as any other user,
# the cases that need either are skipped with a message. Every run is bounded
# in time, every mount is undone on exit, and the whole suite takes well under
# a minute (a sanitized build a minute or two). Faults no real file system makes
# on demand (a write failing part-way, an attribute that cannot be set) come
# from the fault-injection library, loaded into the binary with LD_PRELOAD;
# without it, or with a sanitized binary, those cases are skipped. Prints one
# line per failed check and ends with "N passed, N failed".

set -u
source "$(dirname -- "$(readlink -f -- "$0")")/../end_to_end/checks.sh"

require_arguments 1 "bash run_faults.sh <path-to-quilvane> [<path-to-fault-injection-library>]" "$@"
require_executable "$1"
bin=$(readlink -f -- "$1")
injection=""
[ $# -ge 2 ] && injection=$(readlink -f -- "$2")
# A sanitized binary must have its runtime loaded first, and needs /proc.
sanitized=no
grep -q -a __asan_init "$bin" && sanitized=yes
[ "$sanitized" = yes ] && injection=""

work=$(mktemp -d)
chmod 755 "$work"
mounts=()
cleanup() {
    local mount
    for mount in "${mounts[@]}"; do umount -l "$mount" 2>/dev/null; done
    chmod -R u+rwX "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# How long one run may take before it counts as hung: far more than any run
# here needs, a sanitized one on a loaded machine included.
run_limit=120

expect="$work/expect"
mkdir "$expect"
out="$work/stdout"
err="$work/stderr"
status=0

# ---------------------------------------------------------------------------
# Who may do what here.

is_root=no
[ "$(id -u)" -eq 0 ] && is_root=yes

can_mount=no
if [ "$is_root" = yes ]; then
    mkdir "$work/probe"
    if mount -t tmpfs -o size=64k tmpfs "$work/probe" 2>/dev/null; then
        umount "$work/probe"
        can_mount=yes
    fi
    rmdir "$work/probe"
fi

as_nobody=()
user_bin=$bin
if [ "$is_root" = yes ] && command -v setpriv >/dev/null && id -u nobody >/dev/null 2>&1 &&
    getent group nogroup >/dev/null &&
    setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    # A build tree under a private home folder is out of nobody's reach; an
    # identical copy of the binary is not.
    mkdir "$work/bin"
    cp -- "$bin" "$work/bin/quilvane"
    chmod 755 "$work/bin" "$work/bin/quilvane"
    user_bin="$work/bin/quilvane"
    if [ -n "$injection" ]; then
        cp -- "$injection" "$work/bin/injection.so"
        chmod 755 "$work/bin/injection.so"
        injection="$work/bin/injection.so"
    fi
fi
has_nobody() { [ ${#as_nobody[@]} -gt 0 ]; }

mount_tmpfs() { # FOLDER OPTIONS
    mkdir -p -- "$1"
    mount -t tmpfs -o "$2" tmpfs "$1" || return 1
    mounts+=("$1")
}

# ---------------------------------------------------------------------------
# Runs, each bounded. Set `status`; output in $out and $err. run_in (in
# checks.sh) runs as this user.

run_options=(-q)

run_in_as_nobody() { # FOLDER ARGS...
    local dir=$1
    shift
    (cd -- "$dir" && exec timeout "$run_limit" "${as_nobody[@]}" "$user_bin" -q "$@") >"$out" 2>"$err" </dev/null
    status=$?
}

one_of() { # FILE CANDIDATES...
    local candidate
    for candidate in "${@:2}"; do cmp -s -- "$1" "$candidate" && return 0; done
    why="'$1' is none of the expected contents: $(show "$1")"
    return 1
}

# Names in a folder other than the given ones and the temporary pattern.
only_these_and_leftovers() { # FOLDER NAMES...
    local name extra=""
    while IFS= read -r name; do
        case " ${*:2} " in *" $name "*) continue ;; esac
        [[ $name =~ ^\.quilvane-[A-Za-z0-9]{6}$ ]] && continue
        extra+="$name "
    done < <(cd -- "$1" && LC_ALL=C ls -A)
    [ -z "$extra" ] && return 0
    why="unexpected files: $extra"
    return 1
}

# ---------------------------------------------------------------------------
# Songs.

small="$expect/small.mml"
small_result="$expect/small.result"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e < EKOF\n' >"$small"
printf ';;;1 = { 8 16 v12 v6 @1 @2 }\nv12@1c8v6@2c16v12@1d8v6@2c16>v12@1e8<v6@2d16\n%s' \
    "$trailer" >"$small_result"

# About 60 KB that grow to about 200 KB.
medium="$expect/medium.mml"
{ printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n'; yes 'A o4 EK1 c d e f g a b > c < EKOF r4' | head -n 1600; } \
    >"$medium"
# About 7 MB that grow to about 25 MB and take a moment to expand.
large="$expect/large.mml"
{ printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n'; yes 'A o4 EK1 c d e f g a b > c < EKOF r4' | head -n 200000; } \
    >"$large"
for song in medium large; do
    timeout "$run_limit" "$bin" -q -o - "$expect/$song.mml" >"$expect/$song.result" 2>/dev/null
done
check "fixtures: the large song expands" [ "$(stat -c %s -- "$expect/large.result")" -gt 20000000 ]

# ---------------------------------------------------------------------------
# A full disk and a disk out of inodes: the song stays whole, nothing is left.

if [ "$can_mount" = yes ]; then
    dir="$work/full"
    mount_tmpfs "$dir" size=1m
    cp -- "$medium" "$dir/song.mml"
    dd if=/dev/zero of="$dir/filler" bs=4k status=none 2>/dev/null
    run_in "$dir" song.mml
    check "full disk: exit status" equals "$status" 1
    check "full disk: says so" holds_text "$err" "No space left on device"
    check "full disk: says the file is unchanged" holds_text "$err" "; the file is unchanged"
    check "full disk: the song is whole" same_bytes "$dir/song.mml" "$medium"
    check "full disk: no temporary file left" folder_holds "$dir" filler song.mml

    dir="$work/inodes"
    mount_tmpfs "$dir" size=4m,nr_inodes=8
    cp -- "$medium" "$dir/song.mml"
    for index in $(seq 20); do : 2>/dev/null >"$dir/f$index" || break; done
    run_in "$dir" song.mml
    check "no free inodes: exit status" equals "$status" 1
    check "no free inodes: says so" holds_text "$err" "No space left on device; the file is unchanged"
    check "no free inodes: the song is whole" same_bytes "$dir/song.mml" "$medium"
    check "no free inodes: not rewritten in place" same_bytes "$dir/song.mml" "$medium"
    check "no free inodes: no temporary file left" only_these_and_leftovers "$dir" song.mml $(cd "$dir" && ls f*)
    check "no free inodes: not even a leftover" equals "$(cd "$dir" && ls -A | grep -c '^\.quilvane')" 0
else
    skip "full disk, no free inodes" "mounting a tmpfs needs root"
fi

# The same where the folder refuses new files, so the song is rewritten in place.
if [ "$can_mount" = yes ] && has_nobody; then
    dir="$work/full_in_place"
    mount_tmpfs "$dir" size=1m,mode=755
    cp -- "$medium" "$dir/song.mml"
    chown nobody "$dir/song.mml"
    dd if=/dev/zero of="$dir/filler" bs=4k status=none 2>/dev/null
    run_in_as_nobody "$dir" song.mml
    check "full disk, in place: exit status" equals "$status" 1
    check "full disk, in place: one line" equals "$(cat "$err")" \
        "quilvane: song.mml: No space left on device; the file is unchanged"
    check "full disk, in place: the song is whole" same_bytes "$dir/song.mml" "$medium"
    check "full disk, in place: nothing else" folder_holds "$dir" filler song.mml

    dir="$work/inodes_in_place"
    mount_tmpfs "$dir" size=4m,nr_inodes=8,mode=755
    cp -- "$medium" "$dir/song.mml"
    chown nobody "$dir/song.mml"
    for index in $(seq 20); do : 2>/dev/null >"$dir/f$index" || break; done
    run_in_as_nobody "$dir" song.mml
    check "no free inodes, in place: exit status" equals "$status" 0
    check "no free inodes, in place: rewritten" same_bytes "$dir/song.mml" "$expect/medium.result"
    check "no free inodes, in place: owner kept" equals "$(stat -c %U -- "$dir/song.mml")" nobody

    dir="$work/limit_in_place"
    mkdir "$dir"
    cp -- "$medium" "$dir/song.mml"
    chown nobody "$dir/song.mml"
    (cd -- "$dir" && ulimit -f 100 && exec timeout "$run_limit" "${as_nobody[@]}" "$user_bin" -q song.mml) \
        >"$out" 2>"$err" </dev/null
    status=$?
    check "file-size limit, in place: exit status" equals "$status" 1
    check "file-size limit, in place: one line" equals "$(cat "$err")" \
        "quilvane: song.mml: File too large; the file is unchanged"
    check "file-size limit, in place: the song is whole" same_bytes "$dir/song.mml" "$medium"
else
    skip "full disk, in place" "needs root to mount and setpriv with user nobody"
fi

# ---------------------------------------------------------------------------
# A name as long as a name can be: the temporary name is never longer.

dir="$work/long"
mkdir "$dir"
long_name="$(printf 'n%.0s' $(seq 251)).mml"
cp -- "$small" "$dir/$long_name"
run_in "$dir" "$long_name"
check "name of 255 bytes: exit status" equals "$status" 0
check "name of 255 bytes: rewritten" same_bytes "$dir/$long_name" "$small_result"
check "name of 255 bytes: nothing else" folder_holds "$dir" "$long_name"

# ---------------------------------------------------------------------------
# A file-size limit and a memory limit: one line and status 1, never a signal.

dir="$work/limit"
mkdir "$dir"
cp -- "$medium" "$dir/song.mml"
(cd -- "$dir" && ulimit -f 100 && exec timeout "$run_limit" "$bin" -q song.mml) >"$out" 2>"$err" </dev/null
status=$?
check "file-size limit: exit status" equals "$status" 1
check "file-size limit: one line" equals "$(cat "$err")" \
    "quilvane: song.mml: File too large while writing the new contents; the file is unchanged"
check "file-size limit: the song is whole" same_bytes "$dir/song.mml" "$medium"
check "file-size limit: no temporary file left" folder_holds "$dir" song.mml

if [ "$sanitized" = no ] && bash -c 'ulimit -v 40000 && exec "$0" --version' "$bin" >/dev/null 2>&1; then
    dir="$work/memory"
    mkdir "$dir"
    cp -- "$large" "$dir/song.mml"
    (cd -- "$dir" && ulimit -v 40000 && exec timeout "$run_limit" "$bin" -q song.mml) >"$out" 2>"$err" </dev/null
    status=$?
    check "memory limit: exit status" equals "$status" 1
    check "memory limit: one line" equals "$(cat "$err")" \
        "quilvane: song.mml: out of memory; nothing is written"
    check "memory limit: the song is whole" same_bytes "$dir/song.mml" "$large"
    check "memory limit: no temporary file left" folder_holds "$dir" song.mml

    # Out of memory is the failure of one song: the next one of the run is
    # processed, and the status says trouble (2 under --diff, not "would
    # change").
    cp -- "$small" "$dir/small.mml"
    (cd -- "$dir" && ulimit -v 40000 && exec timeout "$run_limit" "$bin" -q song.mml small.mml) \
        >"$out" 2>"$err" </dev/null
    status=$?
    check "memory limit, two songs: exit status" equals "$status" 1
    check "memory limit, two songs: the first one named" equals "$(cat "$err")" \
        "quilvane: song.mml: out of memory; nothing is written"
    check "memory limit, two songs: the first is whole" same_bytes "$dir/song.mml" "$large"
    check "memory limit, two songs: the second is expanded" same_bytes "$dir/small.mml" \
        "$small_result"
    check "memory limit, two songs: no temporary file left" folder_holds "$dir" song.mml small.mml
    cp -- "$small" "$dir/small.mml"
    (cd -- "$dir" && ulimit -v 40000 &&
        exec timeout "$run_limit" "$bin" -q --diff --diagnostics-format=json song.mml small.mml) \
        >"$out" 2>"$err" </dev/null
    status=$?
    check "memory limit, --diff: trouble, not a change" equals "$status" 2
    check "memory limit, --diff: the second song's diff" grep -q '^+++ small.mml' "$out"
    check "memory limit, --diff: one JSON document naming the song" equals \
        "$(jq -r '.[] | .kind + " " + .message' "$err")" \
        "error song.mml: out of memory; nothing is written"
    check "memory limit, --diff: the songs are as they were" same_bytes "$dir/small.mml" "$small"

    # A watch goes on after a save that runs out of memory: the next save is
    # written.
    dir="$work/memory_watch"
    mkdir "$dir"
    cp -- "$large" "$dir/song.mml"
    (cd -- "$dir" && ulimit -v 40000 && exec timeout "$run_limit" "$bin" -q --watch -o out.mml song.mml) \
        >"$out" 2>"$err" </dev/null &
    watcher=$!
    timeout 60 bash -c 'until grep -q "not expanded" "$0"; do sleep 0.05; done' "$out"
    check "memory limit, --watch: the save that ran out of memory is named" equals "$(cat "$err")" \
        "quilvane: song.mml: out of memory; nothing is written"
    cp -- "$small" "$dir/song.new" && mv -- "$dir/song.new" "$dir/song.mml"
    timeout 60 bash -c 'until cmp -s -- "$0" "$1"; do sleep 0.05; done' "$dir/out.mml" "$small_result"
    check "memory limit, --watch: the next save is written" same_bytes "$dir/out.mml" "$small_result"
    kill -TERM "$watcher"
    wait "$watcher"
    status=$?
    check "memory limit, --watch: still watching until stopped" equals "$status" 0
else
    skip "memory limit" "this build does not start in 40 MB of address space"
fi

# ---------------------------------------------------------------------------
# kill -9 at random moments: the song is always the old one or the new one,
# and what a killed run leaves behind a later run removes.

# The racing cases write 25 MB a run: in memory where a tmpfs can be mounted.
fast="$work/fast"
if [ "$can_mount" = yes ]; then
    mount_tmpfs "$fast" size=300m,mode=755
else
    mkdir "$fast"
fi
dir="$fast/killed"
mkdir "$dir"
cp -- "$large" "$dir/song.mml"
# The kills fall anywhere in a run, however long a run takes on this machine
# (a loaded one, a sanitized build): the warm-up measures it.
started=$(date +%s%N)
timeout "$run_limit" "$bin" -q "$dir/song.mml" >/dev/null 2>&1 # warm up the page cache
run_milliseconds=$((($(date +%s%N) - started) / 1000000))
[ "$run_milliseconds" -lt 300 ] && run_milliseconds=300
moment_in_a_run() { # -> seconds for sleep, below $run_milliseconds
    local milliseconds=$(((RANDOM * 32768 + RANDOM) % run_milliseconds))
    printf '%d.%03d' $((milliseconds / 1000)) $((milliseconds % 1000))
}
kills=0
partial=0
for round in $(seq 24); do
    cp -- "$large" "$dir/song.mml"
    "$bin" -q "$dir/song.mml" >/dev/null 2>&1 &
    pid=$!
    sleep "$(moment_in_a_run)"
    kill -9 "$pid" 2>/dev/null && kills=$((kills + 1))
    wait "$pid" 2>/dev/null
    one_of "$dir/song.mml" "$large" "$expect/large.result" || partial=$((partial + 1))
done
check "kill -9: some runs were killed" [ "$kills" -gt 0 ]
check "kill -9: every song old or new, never partial ($partial partial)" equals "$partial" 0
check "kill -9: nothing but leftovers of the temporary pattern" only_these_and_leftovers "$dir" song.mml
# Leftovers of an hour ago are removed by the next run.
find "$dir" -name '.quilvane-*' -exec touch -d '1 hour ago' {} +
cp -- "$large" "$dir/song.mml"
run_in "$dir" song.mml
check "kill -9: a later run succeeds" equals "$status" 0
check "kill -9: a later run leaves only the song" folder_holds "$dir" song.mml

# The same where the new file needs a name (here: no /proc to name an unnamed
# file by): what killed runs leave has the temporary pattern, and goes.
if [ "$is_root" = yes ] && [ "$sanitized" = no ] && unshare -m true 2>/dev/null; then
    dir="$fast/killed_named"
    mkdir "$dir"
    partial=0
    for round in $(seq 12); do
        cp -- "$large" "$dir/song.mml"
        unshare -m sh -c 'umount -l /proc && exec "$@"' named "$bin" -q "$dir/song.mml" >/dev/null 2>&1 &
        pid=$!
        sleep "$(moment_in_a_run)"
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        one_of "$dir/song.mml" "$large" "$expect/large.result" || partial=$((partial + 1))
    done
    check "kill -9, named new file: every song old or new ($partial partial)" equals "$partial" 0
    check "kill -9, named new file: nothing but leftovers of the temporary pattern" \
        only_these_and_leftovers "$dir" song.mml
    # Only a run that writes into the folder looks for leftovers.
    find "$dir" -name '.quilvane-*' -exec touch -d '1 hour ago' {} +
    cp -- "$large" "$dir/song.mml"
    run_in "$dir" song.mml
    check "kill -9, named new file: a later run succeeds" equals "$status" 0
    check "kill -9, named new file: a later run leaves only the song" folder_holds "$dir" song.mml
else
    skip "kill -9, named new file" "needs root, a mount namespace and an unsanitized build"
fi

# ---------------------------------------------------------------------------
# Leftovers: removed only when of the pattern, marked as quilvane's, this
# user's, old and unlocked; never a name that this run is about.

mark() { setfattr -n user.quilvane.temporary -v 1 "$@"; }
dir="$work/leftovers"
mkdir "$dir"
cp -- "$small" "$dir/song.mml"
for name in .quilvane-OldOne .quilvane-Recent .quilvane-Locked .quilvane-Others .quilvane-too-long \
    .quilvane-NoMark; do
    printf 'left\n' >"$dir/$name"
done
mark "$dir/.quilvane-OldOne" "$dir/.quilvane-Recent" "$dir/.quilvane-Locked" \
    "$dir/.quilvane-Others" "$dir/.quilvane-too-long"
mkdir "$dir/.quilvane-Folder"
mkfifo "$dir/.quilvane-FifoAB"
touch -d '1 hour ago' "$dir/.quilvane-OldOne" "$dir/.quilvane-Locked" "$dir/.quilvane-Others" \
    "$dir/.quilvane-too-long" "$dir/.quilvane-Folder" "$dir/.quilvane-FifoAB" "$dir/.quilvane-NoMark"
touch "$dir/.quilvane-Recent"
has_nobody && chown nobody "$dir/.quilvane-Others"
# This shell holds the lock, as a run still writing would.
exec 8<"$dir/.quilvane-Locked"
flock -x 8
touch -d '1 hour ago' "$dir/.quilvane-Locked"
run_in "$dir" song.mml
exec 8<&-
check "leftovers: the run succeeds" equals "$status" 0
kept=(song.mml .quilvane-Recent .quilvane-Locked .quilvane-too-long .quilvane-Folder .quilvane-FifoAB
    .quilvane-NoMark)
has_nobody && kept+=(.quilvane-Others)
check "leftovers: only the old, marked, unlocked one of this user is removed" \
    folder_holds "$dir" "${kept[@]}"

# A song and an output file that have the pattern's names are never
# taken for leftovers, even when marked (as a song written by a killed run
# in the instant before the mark went may be).
dir="$work/pattern_names"
mkdir "$dir"
cp -- "$small" "$dir/.quilvane-abc123"
cp -- "$small" "$dir/.quilvane-Xy12Z9"
mark "$dir/.quilvane-abc123" "$dir/.quilvane-Xy12Z9"
touch -d '1 hour ago' "$dir/.quilvane-abc123" "$dir/.quilvane-Xy12Z9"
run_in "$dir" .quilvane-abc123
check "pattern names: a song named like a leftover is expanded" equals "$status" 0
check "pattern names: the song is expanded" same_bytes "$dir/.quilvane-abc123" "$small_result"
cp -- "$small" "$dir/song.mml"
run_in "$dir" song.mml -o .quilvane-Xy12Z9
check "pattern names: an output named like a leftover is written" equals "$status" 0
check "pattern names: the output holds the result" same_bytes "$dir/.quilvane-Xy12Z9" \
    "$small_result"

# The same song when the run writes elsewhere: what it is about is told by
# identity, not by the name in the folder at hand. Here the song also gives
# a warning treated as an error, so that nothing at all is written.
dir="$work/pattern_song_elsewhere"
mkdir "$dir"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nA o4 l8 EK1 c e EKOF c\n' >"$dir/.quilvane-Ab12Cd"
cp -- "$dir/.quilvane-Ab12Cd" "$expect/pattern_song"
mark "$dir/.quilvane-Ab12Cd"
touch -d '2 minutes ago' "$dir/.quilvane-Ab12Cd"
run_in "$dir" -Werror -o out.mml .quilvane-Ab12Cd
check "pattern names, written elsewhere: warnings as errors" equals "$status" 1
check "pattern names, written elsewhere: the song stays" same_bytes "$dir/.quilvane-Ab12Cd" \
    "$expect/pattern_song"
check "pattern names, written elsewhere: nothing else" folder_holds "$dir" .quilvane-Ab12Cd

# ---------------------------------------------------------------------------
# A backup whose name leads to the song would take the song's place: refused
# before anything is written, with one line naming both.
dir="$work/backup_is_song"
mkdir "$dir"
cp -- "$small" "$dir/tune.mml.orig"
printf 'older output\n' >"$dir/tune.mml"
cp -- "$dir/tune.mml" "$expect/older_output"
run_in "$dir" -b -o tune.mml tune.mml.orig
check "backup named as the song: refused" equals "$status" 1
check "backup named as the song: one line naming both" equals "$(cat "$err")" \
    "quilvane: tune.mml: its backup tune.mml.orig would replace the song being read, tune.mml.orig; the file is unchanged"
check "backup named as the song: the song stays" same_bytes "$dir/tune.mml.orig" "$small"
check "backup named as the song: the output stays" same_bytes "$dir/tune.mml" "$expect/older_output"
check "backup named as the song: nothing else" folder_holds "$dir" tune.mml tune.mml.orig
rm -f -- "$dir"/*
cp -- "$small" "$dir/song.mml"
printf 'older output\n' >"$dir/song"
run_in "$dir" -b -S .mml -o song song.mml
check "backup suffix makes the song's name: refused" equals "$status" 1
check "backup suffix makes the song's name: the song stays" same_bytes "$dir/song.mml" "$small"
rm -f -- "$dir"/*
cp -- "$small" "$dir/song.mml"
ln -- "$dir/song.mml" "$dir/out.mml.orig"
printf 'older output\n' >"$dir/out.mml"
run_in "$dir" -b -o out.mml song.mml
check "backup name a second name of the song: refused" equals "$status" 1
check "backup name a second name of the song: the song stays" same_bytes "$dir/song.mml" "$small"
check "backup name a second name of the song: still its second name" \
    [ "$dir/song.mml" -ef "$dir/out.mml.orig" ]

# ---------------------------------------------------------------------------
# The mark goes even where the permission bits copied from the song deny its
# new owner the write that removing it needs: a song another user owns, which
# this user may write through its group only (r--rw-r--).
if has_nobody; then
    dir="$work/owner_bits"
    mkdir "$dir"
    chown nobody "$dir"
    cp -- "$small" "$dir/song.mml"
    chown root:nogroup "$dir/song.mml"
    chmod 464 "$dir/song.mml"
    (cd -- "$dir" && exec timeout "$run_limit" "${as_nobody[@]}" "$user_bin" -q song.mml) \
        >"$out" 2>"$err" </dev/null
    status=$?
    check "owner bits deny write: the run succeeds" equals "$status" 0
    check "owner bits deny write: expanded" same_bytes "$dir/song.mml" "$small_result"
    check "owner bits deny write: the bits are kept" equals "$(stat -c %a -- "$dir/song.mml")" 464
    check "owner bits deny write: no mark left" equals \
        "$(getfattr --absolute-names -n user.quilvane.temporary "$dir/song.mml" 2>/dev/null)" ""
else
    skip "owner bits deny write" "needs root and the user nobody"
fi

# ---------------------------------------------------------------------------
# An editor saves while the song is expanded: the save is never lost. Either
# the run sees the change and writes nothing, or the save lands after it (or
# before the song was read, and is expanded).

editor="$expect/editor.mml"
printf '@EK2 = { 4 8 v10 v5 }\nEK2 g a < EKOF\n; saved by the editor\n' >"$editor"
timeout "$run_limit" "$bin" -q -o - "$editor" >"$expect/editor.result" 2>/dev/null
dir="$fast/editor"
mkdir "$dir"
lost=0
seen=0
wrong_message=0
for round in $(seq 16); do
    cp -- "$large" "$dir/song.mml"
    (cd -- "$dir" && exec timeout "$run_limit" "$bin" -q song.mml) >"$out" 2>"$err" &
    pid=$!
    sleep "0.$(printf '%03d' $((RANDOM % 250)))"
    if [ $((round % 2)) -eq 0 ]; then
        cp -- "$editor" "$dir/.song.mml.swp" && mv -f -- "$dir/.song.mml.swp" "$dir/song.mml"
    else
        cat -- "$editor" >"$dir/song.mml"
    fi
    wait "$pid"
    status=$?
    one_of "$dir/song.mml" "$editor" "$expect/editor.result" || lost=$((lost + 1))
    if [ "$status" -ne 0 ]; then
        seen=$((seen + 1))
        [ "$(cat "$err")" = "quilvane: song.mml: the song changed on disk while it was expanded; nothing is written" ] ||
            { wrong_message=$((wrong_message + 1)); echo "editor's save, round $round: $(cat "$err")"; }
    fi
done
check "editor's save: never lost ($lost lost)" equals "$lost" 0
check "editor's save: a run that stops says why" equals "$wrong_message" 0
echo "editor's save: $seen of 16 runs saw the save and stopped"
check "editor's save: nothing else left" folder_holds "$dir" song.mml

# ---------------------------------------------------------------------------
# Another user swaps the song for a link to a file only root may write, while
# root expands it: that file is never written.

if has_nobody; then
    secret="$work/secret"
    printf 'root only; no echo here\n' >"$secret"
    chmod 600 "$secret"
    cp -- "$secret" "$expect/secret"
    dir="$fast/swap"
    mkdir "$dir"
    chown nobody:nogroup "$dir"
    for round in $(seq 8); do
        rm -f -- "$dir/song.mml" "$dir/link"
        cp -- "$large" "$dir/song.mml"
        chown nobody "$dir/song.mml"
        (cd -- "$dir" && exec timeout "$run_limit" "$bin" -q song.mml) >"$out" 2>"$err" &
        pid=$!
        sleep "0.$(printf '%03d' $((RANDOM % 200)))"
        "${as_nobody[@]}" sh -c 'cd "$1" && ln -s "$2" link && mv -T link song.mml' swap "$dir" "$secret"
        wait "$pid"
    done
    check "swapped for a link: the root-only file is untouched" same_bytes "$secret" "$expect/secret"
    check "swapped for a link: still a regular file" eval '[ -f "$secret" ] && [ ! -L "$secret" ]'

    # Links another user planted in a shared sticky folder are not followed,
    # for the song nor for -o; root's own links there are.
    dir="$work/sticky"
    mkdir "$dir"
    chmod 1777 "$dir"
    cp -- "$small" "$work/song.mml"
    "${as_nobody[@]}" ln -s "$secret" "$dir/out.mml"
    "${as_nobody[@]}" ln -s "$work/song.mml" "$dir/song_link.mml"
    run_in "$dir" -o out.mml ../song.mml
    check "planted link, -o: exit status" equals "$status" 1
    # The link and what it leads to are both left as they were.
    check "planted link, -o: says why" equals "$(cat "$err")" \
        "quilvane: out.mml: the symbolic link \"out.mml\" belongs to another user in a shared sticky folder and is not followed; the file is unchanged"
    check "planted link, -o: the target is untouched" same_bytes "$secret" "$expect/secret"
    check "planted link, -o: the link stays" [ -L "$dir/out.mml" ]
    # A regular file planted there to receive the output: it would keep its
    # owner, who could read what root wrote.
    "${as_nobody[@]}" sh -c 'printf "planted\n" >"$1" && chmod 666 "$1"' plant "$dir/planted.mml"
    run_in "$dir" -o planted.mml ../song.mml
    check "planted file, -o: exit status" equals "$status" 1
    check "planted file, -o: says why" equals "$(cat "$err")" \
        "quilvane: planted.mml: it belongs to another user in a shared sticky folder and is not replaced; the file is unchanged"
    check "planted file, -o: untouched" equals "$(cat "$dir/planted.mml")" planted
    run_in "$dir" song_link.mml
    check "planted link to the song: exit status" equals "$status" 1
    check "planted link to the song: says why" holds_text "$err" "belongs to another user in a shared sticky folder"
    check "planted link to the song: the song is untouched" same_bytes "$work/song.mml" "$small"
    ln -s "$work/song.mml" "$dir/own_link.mml"
    run_in "$dir" own_link.mml
    check "own link in a sticky folder: followed" equals "$status" 0
    check "own link in a sticky folder: the song is rewritten" same_bytes "$work/song.mml" "$small_result"
    rm -f -- "$work/song.mml"
else
    skip "link swap, planted links" "needs root and setpriv with user nobody"
fi

# ---------------------------------------------------------------------------
# What guards the file: its access control list and extended attributes are
# kept; set-ID bits are dropped when the owner cannot be kept.

dir="$work/guards"
mkdir "$dir"
chmod 777 "$dir"
cp -- "$small" "$dir/song.mml"
if has_nobody && setfacl -m u:nobody:rw,g::r "$dir/song.mml" 2>/dev/null &&
    setfattr -n user.composer -v Dornhelm "$dir/song.mml" 2>/dev/null; then
    chmod 640 "$dir/song.mml"
    setfacl -m u:nobody:rw "$dir/song.mml"
    getfacl --omit-header "$dir/song.mml" >"$expect/acl" 2>/dev/null
    getfattr -d "$dir/song.mml" 2>/dev/null | grep -v '^#' >"$expect/xattr"
    mode=$(stat -c %A -- "$dir/song.mml")
    run_in "$dir" song.mml
    check "ACL and xattr: exit status" equals "$status" 0
    check "ACL and xattr: rewritten" same_bytes "$dir/song.mml" "$small_result"
    check "ACL and xattr: the ACL is kept" equals "$(getfacl --omit-header "$dir/song.mml" 2>/dev/null)" \
        "$(cat "$expect/acl")"
    check "ACL and xattr: the attribute is kept" \
        equals "$(getfattr -d "$dir/song.mml" 2>/dev/null | grep -v '^#')" "$(cat "$expect/xattr")"
    check "ACL and xattr: the mode is kept" equals "$(stat -c %A -- "$dir/song.mml")" "$mode"

    # As the user the ACL lets write, too.
    cp -- "$small" "$dir/song.mml"
    run_in_as_nobody "$dir" song.mml
    check "ACL and xattr, as nobody: exit status" equals "$status" 0
    check "ACL and xattr, as nobody: the ACL is kept" \
        equals "$(getfacl --omit-header "$dir/song.mml" 2>/dev/null)" "$(cat "$expect/acl")"
    check "ACL and xattr, as nobody: the attribute is kept" \
        equals "$(getfattr -d "$dir/song.mml" 2>/dev/null | grep -v '^#')" "$(cat "$expect/xattr")"
    check "ACL and xattr: nothing else" folder_holds "$dir" song.mml
else
    skip "ACL and xattr" "needs root, user nobody, and a file system with ACLs and user attributes"
fi

if has_nobody; then
    for mode in 4766 2766 6766; do
        dir="$work/setid$mode"
        mkdir "$dir"
        chmod 777 "$dir"
        cp -- "$small" "$dir/song.mml"
        chmod "$mode" "$dir/song.mml"
        run_in_as_nobody "$dir" song.mml
        check "set-ID $mode rewritten by another user: exit status" equals "$status" 0
        check "set-ID $mode rewritten by another user: rewritten" same_bytes "$dir/song.mml" "$small_result"
        check "set-ID $mode rewritten by another user: set-ID bits dropped" \
            equals "$(stat -c %a:%U -- "$dir/song.mml")" 766:nobody
    done
    dir="$work/setid_kept"
    mkdir "$dir"
    cp -- "$small" "$dir/song.mml"
    chown nobody:nogroup "$dir/song.mml"
    chmod 6755 "$dir/song.mml"
    run_in "$dir" song.mml
    check "set-ID kept with its owner: exit status" equals "$status" 0
    check "set-ID kept with its owner: mode and owner" \
        equals "$(stat -c %a:%U:%G -- "$dir/song.mml")" 6755:nobody:nogroup
else
    skip "set-ID bits" "needs root and setpriv with user nobody"
fi

# A folder's default ACL is not added to a song that had none.

dir="$work/default_acl"
mkdir "$dir"
cp -- "$small" "$dir/song.mml"
chmod 640 "$dir/song.mml"
if has_nobody && setfacl -d -m u:nobody:rw "$dir" 2>/dev/null; then
    run_in "$dir" song.mml
    check "default ACL: exit status" equals "$status" 0
    check "default ACL: rewritten" same_bytes "$dir/song.mml" "$small_result"
    check "default ACL: the song still has no ACL" \
        equals "$(getfacl --omit-header --skip-base "$dir/song.mml" 2>/dev/null)" ""
    check "default ACL: the mode is kept" equals "$(stat -c %a -- "$dir/song.mml")" 640
else
    skip "default ACL" "needs user nobody and a file system with ACLs"
fi

# A backup name that already is a second name of the song: the backup holds
# the old song, and nothing is left beside it.

dir="$work/backup_second_name"
mkdir "$dir"
cp -- "$small" "$dir/song.mml"
ln "$dir/song.mml" "$dir/song.mml.orig"
run_in "$dir" -b song.mml
check "backup already a second name: exit status" equals "$status" 0
check "backup already a second name: rewritten" same_bytes "$dir/song.mml" "$small_result"
check "backup already a second name: the backup is the old song" \
    same_bytes "$dir/song.mml.orig" "$small"
check "backup already a second name: nothing else" folder_holds "$dir" song.mml song.mml.orig

# An append-only folder: nothing in it can be renamed or removed, so the song
# is rewritten in place and a new output file is refused, with nothing left.

dir="$work/append_only"
mkdir "$dir"
cp -- "$small" "$dir/song.mml"
if [ "$is_root" = yes ] && chattr +a "$dir" 2>/dev/null; then
    run_in "$dir" song.mml
    check "append-only folder: exit status" equals "$status" 0
    check "append-only folder: rewritten in place" same_bytes "$dir/song.mml" "$small_result"
    cp -- "$small" "$dir/other.mml"
    run_in "$dir" -o out.mml other.mml
    check "append-only folder, -o: exit status" equals "$status" 1
    check "append-only folder, -o: says why" equals "$(cat "$err")" \
        "quilvane: out.mml: its folder is append-only, so no file in it can be renamed or removed; nothing is written"
    check "append-only folder: nothing left" folder_holds "$dir" song.mml other.mml
    chattr -a "$dir"
else
    skip "append-only folder" "needs root and a file system with chattr +a"
fi

# A song that is a mount point cannot be renamed over: the run says so, and
# makes no backup for a rename that cannot be done.

dir="$work/bind_mount"
mkdir "$dir"
cp -- "$small" "$dir/song.mml"
cp -- "$small" "$work/bound_source.mml"
if [ "$is_root" = yes ] && mount --bind "$work/bound_source.mml" "$dir/song.mml" 2>/dev/null; then
    mounts+=("$dir/song.mml")
    run_in "$dir" -b song.mml
    check "bind mount: exit status" equals "$status" 1
    check "bind mount: says why" equals "$(cat "$err")" \
        "quilvane: song.mml: Device or resource busy; the file is unchanged"
    check "bind mount: the song is unchanged" same_bytes "$dir/song.mml" "$small"
    check "bind mount: no backup, nothing left" folder_holds "$dir" song.mml
    umount "$dir/song.mml"
else
    skip "bind mount" "needs root and bind mounts"
fi

# ---------------------------------------------------------------------------
# Injected faults: a write that fails part-way, and attributes that cannot be
# set. The message says truthfully what became of the file.

run_injected() { # FOLDER FAULT ARGS... (FAULT: NAME=VALUE, "nobody:" in front to run as nobody)
    local dir=$1 fault=$2 runner=("$bin")
    shift 2
    if [[ $fault == nobody:* ]]; then
        fault=${fault#nobody:}
        runner=("${as_nobody[@]}" "$user_bin")
    fi
    (cd -- "$dir" && export LD_PRELOAD="$injection" "$fault" && exec timeout "$run_limit" "${runner[@]}" -q "$@") \
        >"$out" 2>"$err" </dev/null
    status=$?
}

if [ -n "$injection" ]; then
    dir="$work/injected"
    mkdir "$dir"
    cp -- "$medium" "$dir/song.mml"
    run_injected "$dir" QUILVANE_FAULT_PWRITE=1-2 song.mml
    check "new file cut short: exit status" equals "$status" 1
    check "new file cut short: one line" equals "$(cat "$err")" \
        "quilvane: song.mml: No space left on device while writing the new contents; the file is unchanged"
    check "new file cut short: the song is whole" same_bytes "$dir/song.mml" "$medium"
    check "new file cut short: no temporary file left" folder_holds "$dir" song.mml

    # A lost write is reported once, to the first flush, which for a large
    # result may be one made while the rest is still being written.
    cp -- "$large" "$dir/song.mml"
    run_injected "$dir" QUILVANE_FAULT_SYNC=1 song.mml
    check "lost write, large result: exit status" equals "$status" 1
    check "lost write, large result: one line" equals "$(cat "$err")" \
        "quilvane: song.mml: Input/output error while flushing the new contents to disk; the file is unchanged"
    check "lost write, large result: the song is whole" same_bytes "$dir/song.mml" "$large"
    check "lost write, large result: no temporary file left" folder_holds "$dir" song.mml
    cp -- "$medium" "$dir/song.mml"
    run_injected "$dir" QUILVANE_FAULT_SYNC=1 -o out.mml song.mml
    check "lost write, small result: exit status" equals "$status" 1
    check "lost write, small result: one line" equals "$(cat "$err")" \
        "quilvane: out.mml: Input/output error while flushing the new contents to disk; nothing is written"
    check "lost write, small result: nothing left" folder_holds "$dir" song.mml

    if setfacl -m u:nobody:rw "$dir/song.mml" 2>/dev/null; then
        getfacl --omit-header "$dir/song.mml" >"$expect/injected_acl" 2>/dev/null
        run_injected "$dir" QUILVANE_FAULT_SETXATTR=1 song.mml
        check "ACL that cannot be kept: exit status" equals "$status" 1
        check "ACL that cannot be kept: one line" equals "$(cat "$err")" \
            "quilvane: song.mml: its access control list cannot be kept (Operation not supported); the file is unchanged"
        check "ACL that cannot be kept: the song is whole" same_bytes "$dir/song.mml" "$medium"
        check "ACL that cannot be kept: and keeps its ACL" \
            equals "$(getfacl --omit-header "$dir/song.mml" 2>/dev/null)" "$(cat "$expect/injected_acl")"
        check "ACL that cannot be kept: no temporary file left" folder_holds "$dir" song.mml
        setfacl -b "$dir/song.mml"
    else
        skip "ACL that cannot be kept" "this file system takes no ACL"
    fi
    if setfattr -n user.composer -v Dornhelm "$dir/song.mml" 2>/dev/null; then
        run_injected "$dir" QUILVANE_FAULT_SETXATTR=1 song.mml
        check "attribute that cannot be kept: exit status" equals "$status" 1
        check "attribute that cannot be kept: one line" equals "$(cat "$err")" \
            "quilvane: song.mml: its extended attribute user.composer cannot be kept (Operation not supported); the file is unchanged"
        check "attribute that cannot be kept: the song is whole" same_bytes "$dir/song.mml" "$medium"
        check "attribute that cannot be kept: no temporary file left" folder_holds "$dir" song.mml
    else
        skip "attribute that cannot be kept" "this file system takes no user attribute"
    fi

    if has_nobody; then
        # The folder refuses new files, so the song is rewritten in place.
        dir="$work/injected_in_place"
        mkdir "$dir"
        cp -- "$medium" "$dir/song.mml"
        chown nobody "$dir/song.mml"
        run_injected "$dir" nobody:QUILVANE_FAULT_PWRITE=1-2 song.mml
        check "in place, cut short: exit status" equals "$status" 1
        check "in place, cut short: one line" equals "$(cat "$err")" \
            "quilvane: song.mml: No space left on device while rewriting it in place; its old contents are written back"
        check "in place, cut short: the old contents are back" same_bytes "$dir/song.mml" "$medium"
        check "in place, cut short: nothing else" folder_holds "$dir" song.mml

        run_injected "$dir" nobody:QUILVANE_FAULT_PWRITE=1-99 song.mml
        check "in place, cut short for good: exit status" equals "$status" 1
        check "in place, cut short for good: says the file is damaged" equals "$(cat "$err")" \
            "quilvane: song.mml: No space left on device while rewriting it in place, and again while writing the old contents back (No space left on device); the file is damaged"
        check "in place, cut short for good: which it is" eval '! cmp -s "$dir/song.mml" "$medium"'
    else
        skip "in place, cut short" "needs root and setpriv with user nobody"
    fi

    # SIGTERM while --watch reads the song at start-up ends the watch as a
    # stop (status 0, the run under way finished), never the process by the
    # signal (143): the watch, which takes the signal, starts before any read.
    dir="$work/watch_stopped_while_reading"
    mkdir "$dir"
    cp -- "$small" "$dir/song.mml"
    reading="$work/song_being_read"
    (cd -- "$dir" && export LD_PRELOAD="$injection" QUILVANE_FAULT_PREAD_PAUSE="$reading" &&
        exec timeout "$run_limit" "$bin" -q --watch -o out.mml song.mml) >"$out" 2>"$err" </dev/null &
    watcher=$!
    timeout "$run_limit" bash -c 'until [ -e "$0" ]; do sleep 0.02; done' "$reading"
    check "--watch, SIGTERM while the song is first read: the read was under way" [ -e "$reading" ]
    kill -TERM "$watcher"
    rm -f -- "$reading"
    wait "$watcher"
    status=$?
    check "--watch, SIGTERM while the song is first read: exit status" equals "$status" 0
    check "--watch, SIGTERM while the song is first read: the run under way finished" \
        same_bytes "$dir/out.mml" "$small_result"
    check "--watch, SIGTERM while the song is first read: no message" same_bytes "$err" /dev/null
else
    skip "injected faults" "no fault-injection library given, or a sanitized binary"
fi

# ---------------------------------------------------------------------------
# Folders deeper than PATH_MAX, and chains of links.

# The shell cannot name such a folder whole either: it goes down one step at a time.
part=$(printf 'd%.0s' $(seq 100))
depth=45
in_deep() {
    cd -- "$work/deep" || return 1
    local _
    for _ in $(seq "$depth"); do cd -- "$part" || return 1; done
}
mkdir "$work/deep"
if (
    cd -- "$work/deep" || exit 1
    for _ in $(seq "$depth"); do mkdir -- "$part" && cd -- "$part" || exit 1; done
    cp -- "$small" song.mml && ln -s song.mml link.mml && cp -- "$small" direct.mml
) 2>/dev/null; then
    (in_deep && exec timeout "$run_limit" "$bin" -q link.mml) >"$out" 2>"$err" </dev/null
    status=$?
    check "deep folder, link: exit status" equals "$status" 0
    check "deep folder, link: the target is rewritten" eval '(in_deep && cmp -s song.mml "$small_result")'
    check "deep folder, link: still a link" eval '(in_deep && [ -L link.mml ])'
    long_path=$(printf "$part/%.0s" $(seq "$depth"))direct.mml
    run_in "$work/deep" "$long_path"
    check "deep folder, a name longer than PATH_MAX: exit status" equals "$status" 0
    check "deep folder, a name longer than PATH_MAX: rewritten" \
        eval '(in_deep && cmp -s direct.mml "$small_result")'
    check "deep folder: nothing else" \
        equals "$(in_deep && ls -A | tr '\n' ' ')" "direct.mml link.mml song.mml "
else
    skip "deep folder" "cannot make folders deeper than PATH_MAX here"
fi

dir="$work/chain"
mkdir -p "$dir/a" "$dir/b" "$dir/c"
cp -- "$small" "$dir/c/song.mml"
ln -s ../b/second.mml "$dir/a/first.mml"
ln -s "$dir/c/third.mml" "$dir/b/second.mml"
ln -s song.mml "$dir/c/third.mml"
run_in "$dir" a/first.mml
check "chain of links: exit status" equals "$status" 0
check "chain of links: the end of the chain is rewritten" same_bytes "$dir/c/song.mml" "$small_result"
check "chain of links: every link stays" eval '[ -L "$dir/a/first.mml" ] && [ -L "$dir/b/second.mml" ] && [ -L "$dir/c/third.mml" ]'
check "chain of links: nothing else" folder_holds "$dir/c" song.mml third.mml

cp -- "$small" "$dir/song.mml"
ln -s ../b/out2.mml "$dir/a/out1.mml"
ln -s ../c/result.mml "$dir/b/out2.mml"
run_in "$dir" -o a/out1.mml song.mml
check "-o through a chain to a missing file: exit status" equals "$status" 0
check "-o through a chain to a missing file: made at the end" same_bytes "$dir/c/result.mml" "$small_result"
check "-o through a chain to a missing file: the links stay" eval '[ -L "$dir/a/out1.mml" ] && [ -L "$dir/b/out2.mml" ]'

ln -s loop2.mml "$dir/loop1.mml"
ln -s loop1.mml "$dir/loop2.mml"
run_in "$dir" -o loop1.mml song.mml
check "-o into a loop of links: exit status" equals "$status" 1
check "-o into a loop of links: says so" equals "$(cat "$err")" \
    "quilvane: loop1.mml: Too many levels of symbolic links; nothing is written"

# ---------------------------------------------------------------------------
# Standard error closed, or a pipe nobody reads: warnings stop, the run goes on.

warned="$expect/warned.mml"
printf '@EK1 = { 8 16 v12 v6 @1 @2 }\nEK1 c d > e EKOF\n' >"$warned"
dir="$work/closed"
mkdir "$dir"
cp -- "$warned" "$dir/song.mml"
(cd -- "$dir" && exec timeout "$run_limit" "$bin" song.mml) >/dev/null 2>&- </dev/null
status=$?
check "standard error closed: exit status" equals "$status" 0
check "standard error closed: rewritten" same_bytes "$dir/song.mml" "$small_result"
check "standard error closed: nothing else" folder_holds "$dir" song.mml

cp -- "$warned" "$dir/song.mml"
# The reader closes its end and leaves a mark; the run starts once the mark is
# there (or after ten seconds at most), so it writes into a pipe nobody reads.
closed_mark="$work/reader_closed"
(cd -- "$dir" && timeout 10 bash -c 'until [ -e "$0" ]; do sleep 0.02; done' "$closed_mark" &&
    exec timeout "$run_limit" "$bin" song.mml) 2>&1 >/dev/null </dev/null |
    { exec 0<&-; : >"$closed_mark"; }
status=${PIPESTATUS[0]}
check "standard error a closed pipe: the reader had closed it" [ -e "$closed_mark" ]
check "standard error a closed pipe: exit status" equals "$status" 0
check "standard error a closed pipe: rewritten" same_bytes "$dir/song.mml" "$small_result"

# ---------------------------------------------------------------------------
# --fix writes the song's fixes through the same rewrite as a run: under the
# same faults nothing is lost, the song is as it was or wholly fixed, and a
# failure claims no fix.

# Each line warns twice after its block, and each fix writes after "EKOF".
fix_line='A o4 EK1 c d e f g a b > c EKOF r4 c'
warned_medium="$expect/warned_medium.mml"
{ printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n'; yes "$fix_line" | head -n 1600; } >"$warned_medium"
warned_large="$expect/warned_large.mml"
{ printf '@EK1 = { 8 16 v12 v6 @1 @2 }\n'; yes "$fix_line" | head -n 200000; } >"$warned_large"
for song in warned_medium warned_large; do
    timeout "$run_limit" "$bin" -q -w --fix -o - "$expect/$song.mml" >"$expect/$song.fixed" 2>/dev/null
done
check "fixtures: --fix changes the warned songs" \
    eval '! cmp -s "$warned_medium" "$expect/warned_medium.fixed" && [ "$(grep -c "EKOF>v12@1 r4 c" "$expect/warned_large.fixed")" -eq 200000 ]'

# The checks of one failed --fix (run with -w, which prints no warning):
# its status, its one line, the song as it was, and nothing but OTHERS
# beside it.
fix_failed() { # LABEL LINE SONG FOLDER OTHERS...
    check "$1: exit status" equals "$status" 1
    check "$1: one line" equals "$(cat "$err")" "$2"
    check "$1: no fix claimed" same_bytes "$out" /dev/null
    check "$1: the song is whole" same_bytes "$4/song.mml" "$3"
    check "$1: nothing else" folder_holds "$4" song.mml "${@:5}"
}

if [ "$can_mount" = yes ]; then
    for way in "-w --fix" "-w -b --fix"; do
        read -r -a options <<<"$way"
        dir="$work/fix_full_${#options[@]}"
        mount_tmpfs "$dir" size=1m
        cp -- "$warned_medium" "$dir/song.mml"
        dd if=/dev/zero of="$dir/filler" bs=4k status=none 2>/dev/null
        run_in "$dir" "${options[@]}" song.mml
        fix_failed "$way, full disk" \
            "quilvane: song.mml: No space left on device while writing the new contents; the file is unchanged" \
            "$warned_medium" "$dir" filler
    done

    dir="$work/fix_inodes"
    mount_tmpfs "$dir" size=4m,nr_inodes=8
    cp -- "$warned_medium" "$dir/song.mml"
    for index in $(seq 20); do : 2>/dev/null >"$dir/f$index" || break; done
    run_in "$dir" -w --fix song.mml
    fix_failed "--fix, no free inodes" "quilvane: song.mml: No space left on device; the file is unchanged" \
        "$warned_medium" "$dir" $(cd "$dir" && ls f*)
else
    skip "--fix, full disk, no free inodes" "mounting a tmpfs needs root"
fi

# 50 KiB, less than the song itself.
dir="$work/fix_limit"
mkdir "$dir"
cp -- "$warned_medium" "$dir/song.mml"
(cd -- "$dir" && ulimit -f 50 && exec timeout "$run_limit" "$bin" -q -w --fix song.mml) >"$out" 2>"$err" </dev/null
status=$?
fix_failed "--fix, file-size limit" \
    "quilvane: song.mml: File too large while writing the new contents; the file is unchanged" \
    "$warned_medium" "$dir"

if has_nobody; then
    # A folder that refuses nobody new files: the song is fixed in place,
    # where it may be, and refused where it may not be written either.
    dir="$work/fix_read_only_folder"
    mkdir "$dir"
    cp -- "$warned_medium" "$dir/song.mml"
    chown nobody "$dir/song.mml"
    run_in_as_nobody "$dir" -w --fix song.mml
    check "--fix, read-only folder: exit status" equals "$status" 0
    check "--fix, read-only folder: fixed in place" same_bytes "$dir/song.mml" "$expect/warned_medium.fixed"
    check "--fix, read-only folder: owner kept" equals "$(stat -c %U -- "$dir/song.mml")" nobody
    check "--fix, read-only folder: says so once written" equals "$(cat "$out")" "song.mml: 3200 warnings fixed"

    cp -- "$warned_medium" "$dir/song.mml"
    chown root "$dir/song.mml"
    chmod 644 "$dir/song.mml"
    run_in_as_nobody "$dir" -w --fix song.mml
    fix_failed "--fix, read-only song in a read-only folder" \
        "quilvane: song.mml: Permission denied; the file is unchanged" "$warned_medium" "$dir"

    cp -- "$warned_medium" "$dir/song.mml"
    chown nobody "$dir/song.mml"
    (cd -- "$dir" && ulimit -f 50 && exec timeout "$run_limit" "${as_nobody[@]}" "$user_bin" -q -w --fix song.mml) \
        >"$out" 2>"$err" </dev/null
    status=$?
    fix_failed "--fix, file-size limit, in place" \
        "quilvane: song.mml: File too large; the file is unchanged" "$warned_medium" "$dir"

    if [ "$can_mount" = yes ]; then
        dir="$work/fix_full_in_place"
        mount_tmpfs "$dir" size=1m,mode=755
        cp -- "$warned_medium" "$dir/song.mml"
        chown nobody "$dir/song.mml"
        dd if=/dev/zero of="$dir/filler" bs=4k status=none 2>/dev/null
        run_in_as_nobody "$dir" -w --fix song.mml
        fix_failed "--fix, full disk, in place" \
            "quilvane: song.mml: No space left on device; the file is unchanged" "$warned_medium" "$dir" filler
    fi
else
    skip "--fix in a read-only folder" "needs root and setpriv with user nobody"
fi

# A rename that cannot be done: the song is a mount point.
dir="$work/fix_bind_mount"
mkdir "$dir"
cp -- "$warned_medium" "$dir/song.mml"
cp -- "$warned_medium" "$work/fix_bound_source.mml"
if [ "$is_root" = yes ] && mount --bind "$work/fix_bound_source.mml" "$dir/song.mml" 2>/dev/null; then
    mounts+=("$dir/song.mml")
    run_in "$dir" -b -w --fix song.mml
    fix_failed "-b --fix, failed rename" \
        "quilvane: song.mml: Device or resource busy; the file is unchanged" "$warned_medium" "$dir"
    umount "$dir/song.mml"
else
    skip "--fix, failed rename" "needs root and bind mounts"
fi

if [ -n "$injection" ]; then
    dir="$work/fix_injected"
    mkdir "$dir"
    cp -- "$warned_medium" "$dir/song.mml"
    run_injected "$dir" QUILVANE_FAULT_PWRITE=1-2 -w --fix song.mml
    fix_failed "--fix, new file cut short" \
        "quilvane: song.mml: No space left on device while writing the new contents; the file is unchanged" \
        "$warned_medium" "$dir"
    run_injected "$dir" QUILVANE_FAULT_SYNC=1 -b -w --fix song.mml
    fix_failed "-b --fix, lost write" \
        "quilvane: song.mml: Input/output error while flushing the new contents to disk; the file is unchanged" \
        "$warned_medium" "$dir"
    if has_nobody; then
        dir="$work/fix_injected_in_place"
        mkdir "$dir"
        cp -- "$warned_medium" "$dir/song.mml"
        chown nobody "$dir/song.mml"
        run_injected "$dir" nobody:QUILVANE_FAULT_PWRITE=1-2 -w --fix song.mml
        fix_failed "--fix in place, cut short" \
            "quilvane: song.mml: No space left on device while rewriting it in place; its old contents are written back" \
            "$warned_medium" "$dir"
    fi
else
    skip "--fix, injected faults" "no fault-injection library given, or a sanitized binary"
fi

if [ "$sanitized" = no ] && bash -c 'ulimit -v 40000 && exec "$0" --version' "$bin" >/dev/null 2>&1; then
    # The large song's analysis takes more than the limit: out of memory is
    # the song's failure, and the next song of the run is fixed.
    dir="$work/fix_memory"
    mkdir "$dir"
    cp -- "$warned_large" "$dir/song.mml"
    cp -- "$warned_medium" "$dir/medium.mml"
    (cd -- "$dir" && ulimit -v 40000 && exec timeout "$run_limit" "$bin" -q -w --fix song.mml medium.mml) \
        >"$out" 2>"$err" </dev/null
    status=$?
    check "--fix, memory limit: exit status" equals "$status" 1
    check "--fix, memory limit: one line" equals "$(cat "$err")" \
        "quilvane: song.mml: out of memory; nothing is written"
    check "--fix, memory limit: the song is whole" same_bytes "$dir/song.mml" "$warned_large"
    check "--fix, memory limit: the next song is fixed" same_bytes "$dir/medium.mml" \
        "$expect/warned_medium.fixed"
    check "--fix, memory limit: only the next song's fix claimed" equals "$(cat "$out")" \
        "medium.mml: 3200 warnings fixed"
    check "--fix, memory limit: nothing else" folder_holds "$dir" song.mml medium.mml
else
    skip "--fix, memory limit" "this build does not start in 40 MB of address space"
fi

# kill -9 at random moments of --fix, and an editor's save racing it: the
# song is always the old one, the fixed one or the editor's.
dir="$fast/fix_killed"
mkdir "$dir"
partial=0
for round in $(seq 8); do
    cp -- "$warned_large" "$dir/song.mml"
    "$bin" -q -w --fix "$dir/song.mml" >/dev/null 2>&1 &
    pid=$!
    sleep "$(moment_in_a_run)"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    one_of "$dir/song.mml" "$warned_large" "$expect/warned_large.fixed" || partial=$((partial + 1))
done
check "--fix, kill -9: every song old or fixed ($partial partial)" equals "$partial" 0
check "--fix, kill -9: nothing but leftovers of the temporary pattern" only_these_and_leftovers "$dir" song.mml

dir="$fast/fix_editor"
mkdir "$dir"
lost=0
for round in $(seq 8); do
    cp -- "$warned_large" "$dir/song.mml"
    (cd -- "$dir" && exec timeout "$run_limit" "$bin" -q -w --fix song.mml) >"$out" 2>"$err" &
    pid=$!
    sleep "0.$(printf '%03d' $((RANDOM % 250)))"
    cp -- "$editor" "$dir/.song.mml.swp" && mv -f -- "$dir/.song.mml.swp" "$dir/song.mml"
    wait "$pid"
    status=$?
    one_of "$dir/song.mml" "$editor" || lost=$((lost + 1))
done
check "--fix, editor's save: never lost ($lost lost)" equals "$lost" 0
check "--fix, editor's save: nothing else left" folder_holds "$dir" song.mml

# ---------------------------------------------------------------------------

report
