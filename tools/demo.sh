#!/usr/bin/env bash
# Builds the launcher and runs it under Wine on the built-in demo. Arguments are
# passed to QuillfenLauncher.exe as they stand (for example --update-launcher-only).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/install-deps.sh
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$(nproc)" --target QuillfenLauncher

source tools/wine-env.sh
wine_env_start "$root/build/win"
trap wine_env_stop EXIT

demo="$root/build/demo"
mkdir -p "$demo"
set +e
"$WINE" "$root/build/win/app/QuillfenLauncher.exe" --folder "Z:${demo//\//\\}" "$@" | cat
status=${PIPESTATUS[0]}
set -e
echo "QuillfenLauncher.exe exited with $status"
