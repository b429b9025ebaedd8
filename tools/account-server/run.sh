#!/usr/bin/env bash
# Builds the dev account server and runs it under Wine on 127.0.0.1 with the demo
# accounts (or the accounts file given as the first argument). Pass a port as the
# second argument to fix it; by default a free one is chosen and printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
accounts=${1:-$root/tools/account-server/demo-accounts.json}
port=${2:-0}

bash tools/install-deps.sh
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$(nproc)" --target account-server

source tools/wine-env.sh
wine_env_start "$root/build/win"
trap wine_env_stop EXIT
accounts_win="Z:$(realpath "$accounts" | tr / '\\')"
"$WINE" "$root/build/win/tools/account-server/account-server.exe" --accounts "$accounts_win" \
  --port "$port" | cat
