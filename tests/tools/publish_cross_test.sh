#!/usr/bin/env bash
# The two builds of the publishing tool against each other: the native Linux tool
# and the Windows one (under Wine) publish the same folder with the same key and
# options into documents that are byte for byte the same apart from the signatures;
# each build verifies the other's release, the launcher's update engine (the Windows
# tool's install) installs the Linux tool's release, and keys move both ways.
#
#   publish_cross_test.sh NATIVE_TOOL WINDOWS_BUILD_FOLDER
#
# Needs the Wine environment of the Windows build (tools/wine-env.sh) to be running.
set -euo pipefail
native=$1
winbuild=$2
exe=$winbuild/tools/publish/quillfen-publish.exe
[ -x "$native" ] && [ -f "$exe" ] || { echo "missing $native or $exe"; exit 1; }

tmp=$(mktemp -d /tmp/dl-publish-cross-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
win() { echo "Z:${1//\//\\}"; }
windows() { "$winbuild/wine-run" "$exe" "$@"; }
fail() { echo "FAILED: $*"; exit 1; }

game=$tmp/game
mkdir -p "$game/Bin" "$game/Content/Paks" "$game/Content/Ünïcode" "$game/Empty"
head -c 5000000 /dev/urandom >"$game/Content/Paks/pak0.pak"
head -c 300000 /dev/urandom >"$game/Bin/Game.exe"
printf '[Core]\r\nvalue=1\r\n' >"$game/Content/game.ini"
: >"$game/Content/empty.dat"
echo "accents" >"$game/Content/Ünïcode/été.txt"
for i in $(seq 30); do head -c $((i * 977)) /dev/urandom >"$game/Content/small$i.bin"; done

options=(--product duskmere --channel live --version "1.0 ü" --sequence 1
  --expires-at 2100-01-01T00:00:00Z --launch bin/game.exe --arg -windowed --arg "a b")

echo "== keys of the Linux tool, releases of both tools"
"$native" keygen --out "$tmp/keys/linux" >/dev/null
"$native" release --key "$tmp/keys/linux.private.pem" "${options[@]}" --from "$game" \
  --to "$tmp/src-linux" --added-list "$tmp/added-linux.txt" 2>/dev/null
windows release --key "$(win "$tmp/keys/linux.private.pem")" "${options[@]}" \
  --from "$(win "$game")" --to "$(win "$tmp/src-windows")" \
  --added-list "$(win "$tmp/added-windows.txt")" 2>/dev/null

echo "== the same documents"
listing() { (cd "$1" && find . -type f | sort); }
diff <(listing "$tmp/src-linux") <(listing "$tmp/src-windows") || fail "different files"
for f in $(cd "$tmp/src-linux" && find chunks manifests duskmere/live/history -type f | sort); do
  [ "${f#duskmere/live/history/}" != "$f" ] && continue
  cmp -s "$tmp/src-linux/$f" "$tmp/src-windows/$f" || fail "$f differs"
done
diff "$tmp/added-linux.txt" <(tr -d '\r' <"$tmp/added-windows.txt") || fail "added lists differ"
member() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$@"; }
for m in format algorithm keyId body; do
  [ "$(member "$tmp/src-linux/duskmere/live/release.json" $m)" = \
    "$(member "$tmp/src-windows/duskmere/live/release.json" $m)" ] || fail "pointer $m differs"
done
[ "$(member "$tmp/src-linux/duskmere/live/release.json" signature)" != \
  "$(member "$tmp/src-windows/duskmere/live/release.json" signature)" ] ||
  echo "note: equal signatures (deterministic signing)"

echo "== each build verifies the other's release"
windows verify --source "$(win "$tmp/src-linux")" --product duskmere --channel live \
  --key "$(win "$tmp/keys/linux.public.pem")" 2>/dev/null | grep -q "verify: OK" ||
  fail "Windows verify of the Linux release"
"$native" verify --source "$tmp/src-windows" --product duskmere --channel live \
  --key "$tmp/keys/linux.public.pem" 2>/dev/null | grep -q "verify: OK" ||
  fail "Linux verify of the Windows release"

echo "== the launcher's update engine installs the Linux tool's release"
windows install --source "$(win "$tmp/src-linux")" --product duskmere --channel live \
  --key "$(win "$tmp/keys/linux.public.pem")" --into "$(win "$tmp/install")" >/dev/null
diff <(cd "$game" && find . -type f | sort) \
  <(cd "$tmp/install" && find . -path ./.release -prune -o -type f -print | sort) ||
  fail "installed files differ"
for f in $(cd "$game" && find . -type f); do
  cmp -s "$game/$f" "$tmp/install/$f" || fail "installed $f differs"
done

echo "== a key of the Windows tool signs with the Linux tool; the Windows tool prunes"
windows keygen --out "$(win "$tmp/keys/windows")" >/dev/null
echo "changed" >>"$game/Content/game.ini"
next=("${options[@]}")
next[7]=2
"$native" release --key "$tmp/keys/windows.private.pem" "${next[@]}" --from "$game" \
  --to "$tmp/src-windows" 2>/dev/null >/dev/null
windows verify --source "$(win "$tmp/src-windows")" --product duskmere --channel live \
  --key "$(win "$tmp/keys/windows.public.pem")" 2>/dev/null | grep -q "verify: OK" ||
  fail "Windows verify of a release the Linux tool signed with the Windows tool's key"
windows prune --source "$(win "$tmp/src-windows")" --keep 1 >/dev/null 2>&1
"$native" verify --source "$tmp/src-windows" --product duskmere --channel live \
  --key "$tmp/keys/windows.public.pem" 2>/dev/null | grep -q "verify: OK" ||
  fail "Linux verify after the Windows tool's prune"
echo "cross-build publishing: OK"
