#!/usr/bin/env bash
# A token file written by another Windows user cannot be decrypted by this one: it is
# deleted on load and the player is simply signed out. Wine ties DPAPI to the user
# name, so the other user is the same program run under another user name.
# Arguments: the wine-run script, the session tool (host path), a scratch folder.
set -euo pipefail
wine_run=$1
tool=$2
folder=$3
rm -rf "$folder" && mkdir -p "$folder"
file="Z:${folder//\//\\}\\account.bin"

out=$(USER=quillfen-other LOGNAME=quillfen-other "$wine_run" "$tool" - "$file" save rt.other-users-token | tr -d '\r')
[ "$out" = "saved" ] || { echo "save as the other user: $out"; exit 1; }
[ -f "$folder/account.bin" ] || { echo "no token file was written"; exit 1; }
# The other user reads it back.
out=$(USER=quillfen-other LOGNAME=quillfen-other "$wine_run" "$tool" - "$file" load | tr -d '\r') || true
[ "$out" = "readable" ] || { echo "the other user cannot read its own file: $out"; exit 1; }
# This user cannot, and the file is gone afterwards.
out=$("$wine_run" "$tool" - "$file" load | tr -d '\r') || true
[ "$out" = "none" ] || { echo "this user read another user's token: $out"; exit 1; }
[ ! -e "$folder/account.bin" ] || { echo "the foreign token file was kept"; exit 1; }
rm -rf "$folder"
echo "1 passed, 0 failed"
