#!/usr/bin/env bash
# Whole-process timing under Wine of a Full Check (every file hashed) of an install of
# large files, side by side with the bare rate of CNG's SHA-256 over the same number
# of bytes in memory (what the hashing alone costs in this runtime) and with native
# sha256sum of the same files. Reads add nothing when the Full Check runs at the bare
# CNG rate.
#   bash bench/engine_verify.sh [build-folder] [files] [MiB each]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/win-bench}
files=${2:-16}
mebibytes=${3:-256}
work=${BENCH_WORK:-/tmp/engine-verify-bench}
exe="$build/bench/engine_check_bench.exe"
source tools/wine-env.sh
wine_env_start "$PWD/$build"
trap wine_env_stop EXIT
if [ ! -f "$work/install/.release/state.json" ]; then
  rm -rf "$work"; mkdir -p "$work"
  "$WINE" "$exe" setup "Z:$work/source" "Z:$work/install" "$files" $((mebibytes * 1048576))
fi
total=$((files * mebibytes))
cat "$work"/install/paks/*.pak >/dev/null  # the same warm page cache for every run
for round in 1 2; do
  echo "== round $round"
  "$WINE" "$exe" cng "$total"
  "$WINE" "$exe" full "Z:$work/source" "Z:$work/install"
  start=$(date +%s.%N)
  sha256sum "$work"/install/paks/*.pak >/dev/null
  end=$(date +%s.%N)
  awk -v s="$(echo "$end - $start" | bc)" -v m="$total" \
    'BEGIN { printf "sha256sum: %d MiB in %.3f s, %.1f MB/s\n", m, s, m * 1048576 / s / 1e6 }'
done
