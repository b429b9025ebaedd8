#!/usr/bin/env bash
# Whole-process SHA-256 throughput of a 1 GiB file: the launcher's Sha256FileHex
# (CNG, 1 MiB reads) under Wine against the host's sha256sum on the same file.
# Prints both rates in MB/s (10^6 bytes per second) and their ratio.
#   bash bench/sha256_file.sh [size-in-MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
size_mib=${1:-1024}
build=build/win-bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_BENCH=ON -DDL_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target sha256_file_bench >/dev/null

data="$root/build/bench-data/sha256-${size_mib}MiB.bin"
mkdir -p "$(dirname "$data")"
if [ ! -f "$data" ] || [ "$(stat -c %s "$data")" -ne $((size_mib * 1048576)) ]; then
  echo "creating $data"
  head -c $((size_mib * 1048576)) /dev/urandom >"$data"
fi
# Both runs read from the page cache, so the figures compare hashing, not the disk.
cat "$data" >/dev/null

source tools/wine-env.sh
wine_env_start "$root/$build" >/dev/null 2>&1
trap wine_env_stop EXIT

windows_path="Z:${data//\//\\}"
start=$(date +%s.%N)
output=$("$WINE" "$build/bench/sha256_file_bench.exe" "$windows_path" | tr -d '\r')
end=$(date +%s.%N)
read -r bytes wine_seconds wine_rate wine_hash <<<"$output"
process_seconds=$(echo "$end - $start" | bc -l)
process_rate=$(echo "$bytes / $process_seconds / 1000000" | bc -l)

start=$(date +%s.%N)
host_hash=$(sha256sum "$data" | cut -d' ' -f1)
end=$(date +%s.%N)
host_seconds=$(echo "$end - $start" | bc -l)
host_rate=$(echo "$bytes / $host_seconds / 1000000" | bc -l)

[ "$wine_hash" = "$host_hash" ] || { echo "hash mismatch: $wine_hash vs $host_hash"; exit 1; }
printf 'file:                 %d bytes\n' "$bytes"
printf 'Sha256FileHex (Wine): %8.1f MB/s (%.2f s, whole process %.1f MB/s in %.2f s)\n' \
  "$wine_rate" "$wine_seconds" "$process_rate" "$process_seconds"
printf 'sha256sum (host):     %8.1f MB/s (%.2f s)\n' "$host_rate" "$host_seconds"
printf 'ratio Wine/host:      %8.2f (whole process %.2f)\n' \
  "$(echo "$wine_rate / $host_rate" | bc -l)" "$(echo "$process_rate / $host_rate" | bc -l)"
