#!/usr/bin/env bash
# Whole-process timing under Wine of a Quick Check of an untouched install of N small
# files, side by side with a plain program that asks GetFileAttributesExW for the
# same N paths (the floor of any metadata pass).
#   bash bench/engine_check.sh [build-folder] [files]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win-bench}
files=${2:-200000}
work=${BENCH_WORK:-/tmp/engine-check-bench}
exe="$build/bench/engine_check_bench.exe"
source tools/wine-env.sh
wine_env_start "$PWD/$build"
trap wine_env_stop EXIT
if [ ! -f "$work/install/.release/state.json" ]; then
  rm -rf "$work"; mkdir -p "$work"
  "$WINE" "$exe" setup "Z:$work/source" "Z:$work/install" "$files"
fi
timed() {
  local start end
  start=$(date +%s.%N)
  "$WINE" "$exe" "$@"
  end=$(date +%s.%N)
  echo "  whole process: $(echo "$end - $start" | bc) s"
}
for round in 1 2; do
  echo "== round $round"
  timed floor "Z:$work/install" "$files"
  timed check "Z:$work/source" "Z:$work/install"
done
"$WINE" "$exe" split "Z:$work/source" "Z:$work/install"
