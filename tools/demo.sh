#!/usr/bin/env bash
# The built-in demo: builds the launcher, the publishing tool and the stand-in game,
# makes a demo key, publishes the stand-in game as a signed release into a demo
# release folder, writes a demo install folder whose launcher.json trusts the demo
# key, installs the release with the launcher's update engine, publishes a second
# release that changes a few bytes of a large file and updates to it (fetching only
# the changed chunks), then runs the launcher on the demo install. Arguments are
# passed to QuillfenLauncher.exe as they stand (for example --update-launcher-only).
#
# Everything lives under build/demo/: keys/ (the demo key, made once and kept),
# game-v1/ and game-v2/ (the two releases' files), releases/ (the release source),
# install/ (launcher.json; the game goes into install/Game).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/install-deps.sh
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$(nproc)" --target QuillfenLauncher quillfen-publish DuskmereLegends \
  start_protected_game EasyAntiCheat_EOS_Setup

source tools/wine-env.sh
wine_env_start "$root/build/win"
trap wine_env_stop EXIT

demo="$root/build/demo"
product=duskmere
channel=demo
win() { local path=$1; echo "Z:${path//\//\\}"; }
publish() { "$WINE" "$root/build/win/tools/publish/quillfen-publish.exe" "$@"; }

echo "== demo key"
mkdir -p "$demo/keys"
if [ ! -f "$demo/keys/demo.private.pem" ]; then
  publish keygen --out "$(win "$demo/keys/demo")"
else
  echo "using the demo key in $demo/keys"
fi

echo "== release 1.0.0: the stand-in game behind its anti-cheat bootstrap and a 32 MiB pack file"
rm -rf "$demo/game-v1" "$demo/game-v2" "$demo/releases" "$demo/install"
mkdir -p "$demo/game-v1/Content/Paks" "$demo/game-v1/Content/Config" "$demo/game-v1/EasyAntiCheat"
# The game starts through Easy Anti-Cheat's bootstrap (stand-in), which starts the
# game under its shipping name; the stand-in setup registers the service.
standins="$root/build/win/tools/sample-game"
cp "$standins/start_protected_game.exe" "$demo/game-v1/"
cp "$standins/DuskmereLegends.exe" "$demo/game-v1/DuskmereLegends-Win64-Shipping.exe"
cp "$standins/EasyAntiCheat_EOS_Setup.exe" "$demo/game-v1/EasyAntiCheat/"
printf '{\n  "productid": "%s"\n}\n' "$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')" \
  >"$demo/game-v1/EasyAntiCheat/Settings.json"
head -c $((32 * 1024 * 1024)) /dev/urandom >"$demo/game-v1/Content/Paks/pakchunk0-Windows.pak"
printf '[/Script/Engine.GameSession]\r\nMaxPlayers=40\r\n' \
  >"$demo/game-v1/Content/Config/DefaultGame.ini"
release() {  # version sequence folder
  publish release --key "$(win "$demo/keys/demo.private.pem")" --product $product \
    --channel $channel --version "$1" --sequence "$2" --expires-in 30 \
    --launch start_protected_game.exe --arg -windowed --from "$(win "$3")" --to "$(win "$demo/releases")"
}
release 1.0.0 1 "$demo/game-v1"

echo "== demo install folder with a launcher.json that trusts the demo key"
mkdir -p "$demo/install"
source_text=$(win "$demo/releases")
key_text=$(awk '{ printf "%s\\n", $0 }' "$demo/keys/demo.public.pem")
cat >"$demo/install/launcher.json" <<EOF
{
  "releaseSource": "${source_text//\\/\\\\}",
  "product": "$product",
  "channel": "$channel",
  "trustedKeys": ["$key_text"],
  "launcherSelfUpdate": false
}
EOF
cat "$demo/install/launcher.json"

install_game() {
  publish install --source "$(win "$demo/releases")" --product $product --channel $channel \
    --key "$(win "$demo/keys/demo.public.pem")" --into "$(win "$demo/install/Game")"
}
echo "== install release 1.0.0"
install_game
publish verify --source "$(win "$demo/releases")" --product $product --channel $channel \
  --key "$(win "$demo/keys/demo.public.pem")"

echo "== release 1.1.0: 64 KiB changed inside the pack, a changed and a new settings file"
cp -r "$demo/game-v1" "$demo/game-v2"
head -c 65536 /dev/urandom |
  dd of="$demo/game-v2/Content/Paks/pakchunk0-Windows.pak" bs=1024 seek=12288 conv=notrunc \
    status=none
printf '[/Script/Engine.GameSession]\r\nMaxPlayers=64\r\n' \
  >"$demo/game-v2/Content/Config/DefaultGame.ini"
printf '[Event]\r\nName=Emberfall\r\n' >"$demo/game-v2/Content/Config/Event.ini"
release 1.1.0 2 "$demo/game-v2"

echo "== update to release 1.1.0 (only the changed chunks are fetched)"
install_game

echo "== QuillfenLauncher.exe on the demo install"
set +e
"$WINE" "$root/build/win/app/QuillfenLauncher.exe" --folder "$(win "$demo/install")" "$@" | cat
status=${PIPESTATUS[0]}
set -e
echo "QuillfenLauncher.exe exited with $status"
