#!/usr/bin/env bash
# An update in which about 1 % of a 1 GiB install changed, whole process under Wine:
# the chunk bytes it fetches must equal the changed chunks exactly; its wall time is
# shown beside cp copying the same changed chunk files.
#   bash bench/engine_update.sh [build-folder] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win-bench}
rounds=${2:-2}
work=${BENCH_WORK:-/tmp/engine-update-bench}
exe="$build/bench/engine_update_bench.exe"
source tools/wine-env.sh
wine_env_start "$PWD/$build"
trap wine_env_stop EXIT
for ((round = 1; round <= rounds; round++)); do
  echo "== round $round"
  rm -rf "$work"; mkdir -p "$work/copy"
  "$WINE" "$exe" setup "Z:$work/source" "Z:$work/install" "Z:$work/changed.txt"
  start=$(date +%s.%N)
  "$WINE" "$exe" update "Z:$work/source" "Z:$work/install"
  end=$(date +%s.%N)
  echo "  whole process: $(echo "$end - $start" | bc) s"
  sed "s|^|$work/source/|" "$work/changed.txt" >"$work/changed-paths.txt"
  start=$(date +%s.%N)
  xargs cp -t "$work/copy" <"$work/changed-paths.txt"
  end=$(date +%s.%N)
  echo "  cp of the $(wc -l <"$work/changed.txt") changed chunk files: $(echo "$end - $start" | bc) s"
done
rm -rf "$work"
