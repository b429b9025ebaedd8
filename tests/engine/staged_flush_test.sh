#!/usr/bin/env bash
# Staged files reach the disk before the apply journal and state.json are written:
# after a power cut a file must not come back zero-filled with the size and time that
# state.json records (a Quick check would trust it). Under Wine FlushFileBuffers is
# an fsync in the program's own process, so strace sees the order.
# Arguments: the wine-run script, the engine test program (host path), a scratch folder.
set -euo pipefail
wine_run=$1
tests=$2
folder=$3
rm -rf "$folder" && mkdir -p "$folder"
trace="$folder/fsync.txt"
strace -f -y -e trace=fsync,fdatasync -o "$trace" \
  "$wine_run" "$tests" --gtest_filter=UpdateApplyTest.ProgressPhases >"$folder/out.txt" 2>&1 ||
  { cat "$folder/out.txt"; echo "the update test itself failed"; exit 1; }

staged=$(grep -n 'staging/files/[0-9]*/[0-9]*\.file>' "$trace" | cut -d: -f1 || true)
journal=$(grep -n 'apply-journal\.json\.tmp>' "$trace" | head -1 | cut -d: -f1 || true)
state=$(grep -n 'state\.json\.tmp>' "$trace" | head -1 | cut -d: -f1 || true)
count=$(echo "$staged" | grep -c . || true)
[ "$count" -eq 3 ] || { echo "expected 3 staged files flushed, saw $count"; exit 1; }
[ -n "$journal" ] && [ -n "$state" ] || { echo "no journal or state flush was seen"; exit 1; }
last=$(echo "$staged" | tail -1)
[ "$last" -lt "$journal" ] || { echo "a staged file was flushed after the journal"; exit 1; }
[ "$journal" -lt "$state" ] || { echo "the state was flushed before the journal"; exit 1; }
rm -rf "$folder"
echo "1 passed, 0 failed"
