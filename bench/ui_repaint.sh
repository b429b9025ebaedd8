#!/usr/bin/env bash
# Repaint cost of the renderer under Wine: a full 1280 x 720 frame through a window
# target and through RenderToPng, beside a bare Direct2D loop drawing only the
# background bitmap and the same text layouts. Prints ms per frame and the ratios.
#   bash bench/ui_repaint.sh [frames]      (default 40; Wine's Direct2D is slow)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
frames=${1:-40}
build=build/win-bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_BENCH=ON -DDL_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target ui_repaint_bench >/dev/null

source tools/wine-env.sh
wine_env_start "$root/$build" >/dev/null 2>&1
trap wine_env_stop EXIT
"$WINE" "$build/bench/ui_repaint_bench.exe" "$frames" | tr -d '\r'
