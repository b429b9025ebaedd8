#!/usr/bin/env bash
# Start time and footprint of the launcher window under Wine, beside a bare Direct2D
# window that loads and draws only the background picture (launcher_start_bare).
# Sets up a demo-like install: a signed release (the demo's news feed and a 32 MiB
# pack file) and the demo server status, served by nginx on 127.0.0.1 as
# tools/demo.sh does; installs the game once through the launcher's screenshot mode,
# then runs ROUNDS interleaved rounds of both programs with launcher_start_bench,
# which prints how it measures. Goal: the launcher at most 1.5 times the bare window
# in time until painted and in private bytes.
#   bash bench/launcher_start.sh [ROUNDS] [SETTLE_MS]     (defaults 7 and 4000)
# DL_BENCH_BUILD names another build folder (default build/win-bench, Release).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-7}
settle=${2:-4000}
build=${DL_BENCH_BUILD:-build/win-bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_BENCH=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$build" --target launcher_start_bench launcher_start_bare QuillfenLauncher \
  quillfen-publish >/dev/null

source tools/wine-env.sh
wine_env_start "$root/$build" >/dev/null 2>&1
work=$(mktemp -d /tmp/dl-start-bench.XXXXXX)
stop_all() {
  bash "$root/tools/nginx-test.sh" stop "$work/web" >/dev/null 2>&1 || true
  wine_env_stop
  rm -rf "$work"
}
trap stop_all EXIT
win() { local path=$1; echo "Z:${path//\//\\}"; }
publish() { "$WINE" "$root/$build/tools/publish/quillfen-publish.exe" "$@" >/dev/null; }
launcher="$root/$build/app/QuillfenLauncher.exe"

# The release, news and status, as in tools/demo.sh.
mkdir -p "$work/game/Content/Paks" "$work/game/Content/Config" "$work/install" "$work/web/www"
printf 'MZ' >"$work/game/DuskmereLegends.exe"
head -c $((32 * 1024 * 1024)) /dev/urandom >"$work/game/Content/Paks/pakchunk0-Windows.pak"
printf '[/Script/Engine.GameSession]\r\nMaxPlayers=40\r\n' >"$work/game/Content/Config/DefaultGame.ini"
publish keygen --out "$(win "$work/key")"
publish release --key "$(win "$work/key.private.pem")" --product duskmere --channel demo \
  --version 1.0.0 --sequence 1 --expires-in 30 --launch DuskmereLegends.exe \
  --from "$(win "$work/game")" --to "$(win "$work/web/www/releases")"
publish news --key "$(win "$work/key.private.pem")" --product duskmere --channel demo \
  --from "$(win "$root/tools/demo/news.json")" --to "$(win "$work/web/www/releases")"
sed -E "s/(\"updatedUtc\": )\"[^\"]*\"/\1\"$(date -u +%Y-%m-%dT%H:%M:%SZ)\"/" \
  tools/demo/server-status.json >"$work/web/www/status.json"
bash tools/nginx-test.sh start "$work/web" >/dev/null 2>&1
port=$(cat "$work/web/port")
key_text=$(awk '{ printf "%s\\n", $0 }' "$work/key.public.pem")
cat >"$work/install/launcher.json" <<JSON
{
  "releaseSource": "http://127.0.0.1:$port/releases/",
  "product": "duskmere",
  "channel": "demo",
  "trustedKeys": ["$key_text"],
  "statusUrl": "http://127.0.0.1:$port/status.json",
  "statusLabel": "Duskmere realms",
  "launcherSelfUpdate": false
}
JSON

# Screenshot mode takes its picture (and exits) only once the start-up check, the
# news and the server status have all arrived: the first run installs the game, the
# second times that moment on the installed folder, a bound for the settle time.
"$WINE" "$launcher" --folder "$(win "$work/install")" --screenshot "$(win "$work/installed.png")" \
  >/dev/null
[ -f "$work/install/Game/.release/state.json" ] || { echo "the game did not install" >&2; exit 1; }
start=$(date +%s%N)
"$WINE" "$launcher" --folder "$(win "$work/install")" --screenshot "$(win "$work/ready.png")" \
  >/dev/null
ready_ms=$(( ($(date +%s%N) - start) / 1000000 ))
cp "$work/ready.png" "$build/launcher_start_ready.png"
echo "launcher start, installed demo-like folder, nginx on 127.0.0.1"
echo "screenshot mode (check, news and status all in, picture written) exits after $ready_ms ms"
echo "its picture, the state the private bytes are read in: $build/launcher_start_ready.png"
if [ "$ready_ms" -ge "$settle" ]; then
  echo "warning: SETTLE_MS $settle is not above that; pass a larger one" >&2
fi
"$WINE" "$build/bench/launcher_start_bench.exe" "$rounds" "$settle" "$(win "$launcher")" \
  "$(win "$work/install")" "$(win "$root/$build/bench/launcher_start_bare.exe")" | tr -d '\r'
