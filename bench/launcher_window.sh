#!/usr/bin/env bash
# Responsiveness and idle cost of the launcher window under Wine: publishes a release
# with one pack file of SIZE_MIB (default 1024) into a folder, lets the real
# QuillfenLauncher.exe install it, then verify every file, while a probe
# sends the window WM_NULL every 10 ms; in between it measures the window's CPU time
# with nothing to do. Goals: slowest answer under 50 ms, median under 2 ms, idle
# under 1 % of one core.
#   bash bench/launcher_window.sh [SIZE_MIB] [IDLE_SECONDS]
# DL_VERIFY_SECONDS sets how long the verify phase is probed (default 60).
# DL_BENCH_BUILD names another build folder (default build/win-bench, Release).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
size=${1:-1024}
idle=${2:-30}
build=${DL_BENCH_BUILD:-build/win-bench}

# An existing build folder keeps its own settings (it only needs DL_BENCH=ON).
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_BENCH=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$build" --target launcher_window_bench QuillfenLauncher quillfen-publish >/dev/null

source tools/wine-env.sh
wine_env_start "$root/$build" >/dev/null 2>&1
work=$(mktemp -d /tmp/dl-window-bench.XXXXXX)
trap 'wine_env_stop; rm -rf "$work"' EXIT
win() { local path=$1; echo "Z:${path//\//\\}"; }
publish() { "$WINE" "$root/$build/tools/publish/quillfen-publish.exe" "$@" >/dev/null; }

mkdir -p "$work/game" "$work/install"
head -c $((size * 1024 * 1024)) /dev/urandom >"$work/game/pack.bin"
printf 'MZ' >"$work/game/Game.exe"
publish keygen --out "$(win "$work/key")"
publish release --key "$(win "$work/key.private.pem")" --product bench --channel live \
  --version 1.0.0 --sequence 1 --expires-in 30 --launch Game.exe --from "$(win "$work/game")" \
  --to "$(win "$work/releases")"
source_text=$(win "$work/releases")
key_text=$(awk '{ printf "%s\\n", $0 }' "$work/key.public.pem")
cat >"$work/install/launcher.json" <<JSON
{
  "releaseSource": "${source_text//\\/\\\\}",
  "product": "bench",
  "channel": "live",
  "trustedKeys": ["$key_text"],
  "launcherSelfUpdate": false
}
JSON
echo "launcher window, $size MiB release, idle $idle s"
"$WINE" "$build/bench/launcher_window_bench.exe" "$(win "$root/$build/app/QuillfenLauncher.exe")" \
  "$(win "$work/install")" "$idle" "${DL_VERIFY_SECONDS:-60}" | tr -d '\r'
