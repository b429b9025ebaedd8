#!/usr/bin/env bash
# The built-in demo: builds the launcher, the publishing tool and the stand-in game,
# makes a demo key, publishes two releases of the stand-in game (the second changes
# a few bytes of a large file) and the demo news feed into a demo release folder,
# writes the demo server status, and serves all of it with nginx on 127.0.0.1.
# Then, with a display, it opens the launcher window on a fresh demo install folder:
# the window installs the game through its own update flow. Without a display it
# renders the window into pictures at 96 and 144 DPI: while installing (from a slow
# copy of the source, so the picture shows progress, rate and time left), ready to
# play, an open news article and an Easy Anti-Cheat state, and the account pane
# (signed out, two-step verification, the login queue); it prints where they are.
# The dev account server (tools/account-server) runs on 127.0.0.1 with a demo player
# whose name, password, authenticator secret and recovery code are printed, so a
# person can sign in from the account pane (with an authenticator app) and press
# Play: the stand-in game shows the launch grant it received.
# Arguments are passed to QuillfenLauncher.exe as they stand in the display case.
#
# Everything lives under build/demo/: keys/ (the demo key, made once and kept),
# game-v1/ and game-v2/ (the two releases' files), releases/ (the release source),
# web/ (nginx: www/releases, www/status.json), install/ (launcher.json; the game
# goes into install/Game), accounts/ (the demo player and the server's log),
# screenshots/. The news feed and the status come from
# tools/demo/news.json and tools/demo/server-status.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/install-deps.sh
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$(nproc)" --target QuillfenLauncher quillfen-publish DuskmereLegends \
  start_protected_game EasyAntiCheat_EOS_Setup account-server

had_display=0
[ -n "${DISPLAY:-}" ] && had_display=1
# A screen large enough for the window at 150 %: a window never grows past the
# screen, so the 144 DPI pictures would otherwise be cut to the screen's width.
export DL_XVFB_SCREEN=2560x1600x24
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
rm -rf "$demo/game-v1" "$demo/game-v2" "$demo/releases" "$demo/install" "$demo/web"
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

key_text=$(awk '{ printf "%s\\n", $0 }' "$demo/keys/demo.public.pem")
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

echo "== demo news and server status"
publish news --key "$(win "$demo/keys/demo.private.pem")" --product $product --channel $channel \
  --from "$(win "$root/tools/demo/news.json")" --to "$(win "$demo/releases")"
# The status carries the time it was written, which the window shows as its age.
mkdir -p "$demo/web/www"
sed -E "s/(\"updatedUtc\": )\"[^\"]*\"/\1\"$(date -u +%Y-%m-%dT%H:%M:%SZ)\"/" \
  "$root/tools/demo/server-status.json" >"$demo/web/www/status.json"

echo "== nginx serves the releases, the news and the server status"
cp -r "$demo/releases" "$demo/web/www/releases"
bash tools/nginx-test.sh start "$demo/web"
port=$(cat "$demo/web/port")
stop_all() {
  bash "$root/tools/nginx-test.sh" stop "$demo/web" || true
  wine_env_stop
}
trap stop_all EXIT

echo "== dev account server with a demo player"
mkdir -p "$demo/accounts"
if [ ! -f "$demo/accounts/player.env" ]; then
  # A fresh authenticator secret (base32, 80 bits) and recovery code per demo folder.
  totp_secret=$(head -c 10 /dev/urandom | base32 | tr -d '=')
  recovery=$(head -c 256 /dev/urandom | LC_ALL=C tr -dc 'A-HJ-NP-Z2-9' | head -c 10)
  recovery="${recovery:0:5}-${recovery:5:5}"
  password=$(head -c 256 /dev/urandom | LC_ALL=C tr -dc 'a-z0-9' | head -c 12)
  printf 'totp_secret=%s\nrecovery=%s\npassword=%s\n' "$totp_secret" "$recovery" "$password" \
    >"$demo/accounts/player.env"
fi
# shellcheck disable=SC1091
source "$demo/accounts/player.env"
cat >"$demo/accounts/accounts.json" <<EOF
{
  "format": "duskmere-dev-accounts-v1",
  "realmId": "eu-demo",
  "grantSeconds": 120,
  "accounts": [
    {"loginName": "hero", "password": "$password", "accountId": "acc-hero",
     "totpSecret": "$totp_secret", "recoveryCodes": ["$recovery"]},
    {"loginName": "demo", "password": "$password", "accountId": "acc-demo"}
  ]
}
EOF
account_port=0
account_pid=
# Starts the server (again after the prefix's processes were ended) on the same port.
start_account_server() {
  rm -f "$demo/accounts/port"
  "$WINE" "$root/build/win/tools/account-server/account-server.exe" \
    --accounts "$(win "$demo/accounts/accounts.json")" --port "$account_port" \
    --port-file "$(win "$demo/accounts/port")" >"$demo/accounts/server.log" 2>&1 &
  account_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$demo/accounts/port" ] && break
    sleep 0.1
  done
  account_port=$(cat "$demo/accounts/port")
}
start_account_server
echo "account API: http://127.0.0.1:$account_port (log: $demo/accounts/server.log)"
echo "demo player: login name hero, password $password"
echo "  authenticator secret $totp_secret (SHA-1, 30 s, 6 digits):"
echo "  otpauth://totp/Duskmere:hero?secret=$totp_secret&issuer=Duskmere"
echo "  recovery code $recovery (works once)"
echo "player without two-step verification: login name demo, password $password"
stop_all() {
  [ -n "$account_pid" ] && kill "$account_pid" 2>/dev/null || true
  bash "$root/tools/nginx-test.sh" stop "$demo/web" || true
  wine_env_stop
}
trap stop_all EXIT

# Writes a fresh demo install folder whose game comes from the release path given
# ("releases" at full speed, "slow/releases" at a slow pace).
write_install() {  # folder release-path
  rm -rf "$1"
  mkdir -p "$1"
  cat >"$1/launcher.json" <<EOF
{
  "releaseSource": "http://127.0.0.1:$port/$2/",
  "product": "$product",
  "channel": "$channel",
  "trustedKeys": ["$key_text"],
  "statusUrl": "http://127.0.0.1:$port/status.json",
  "statusLabel": "Duskmere realms",
  "apiBaseUrl": "http://127.0.0.1:$account_port",
  "accountUrl": "https://duskmere.example/account",
  "launcherSelfUpdate": false
}
EOF
}
launcher() { "$WINE" "$root/build/win/app/QuillfenLauncher.exe" "$@"; }

if [ "$had_display" = 1 ]; then
  echo "== QuillfenLauncher.exe on the demo install (the window installs the game)"
  write_install "$demo/install" releases
  set +e
  launcher --folder "$(win "$demo/install")" "$@" | cat
  status=${PIPESTATUS[0]}
  set -e
  echo "QuillfenLauncher.exe exited with $status"
  exit "$status"
fi

set_dpi() {
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w 2>/dev/null || true
}
shots="$demo/screenshots"
rm -rf "$shots"
mkdir -p "$shots"
for dpi in 96 144; do
  echo "== screenshots at $dpi DPI"
  set_dpi "$dpi"
  # Before the install: the slow source keeps the window's own install busy until
  # the screenshot is forced after 30 s, with progress, rate and time left.
  write_install "$demo/install" slow/releases
  launcher --folder "$(win "$demo/install")" --screenshot "$(win "$shots/installing-$dpi.png")"
  # The same folder at full speed: the window finishes the install from what it kept.
  sed -i "s#/slow/releases/#/releases/#" "$demo/install/launcher.json"
  launcher --folder "$(win "$demo/install")" --screenshot "$(win "$shots/ready-$dpi.png")"
  launcher --folder "$(win "$demo/install")" --open-news 0 \
    --screenshot "$(win "$shots/article-$dpi.png")"
  launcher --folder "$(win "$demo/install")" --eac-preview failed \
    --screenshot "$(win "$shots/eac-failed-$dpi.png")"
  # Ending the prefix's processes for the DPI change ended the server too.
  kill -0 "$account_pid" 2>/dev/null || start_account_server
  launcher --folder "$(win "$demo/install")" --open-account \
    --screenshot "$(win "$shots/account-$dpi.png")"
  launcher --folder "$(win "$demo/install")" --mfa-preview \
    --screenshot "$(win "$shots/two-step-$dpi.png")"
  launcher --folder "$(win "$demo/install")" --queue-preview 12:95 \
    --screenshot "$(win "$shots/queue-$dpi.png")"
done
set_dpi 96
echo "== the pictures are in $shots"
ls -1 "$shots"
