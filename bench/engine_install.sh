#!/usr/bin/env bash
# First installs through the update engine, whole process under Wine, side by side in
# one run with native tools on the same release:
#   large: a release of MIB MiB in FILES files, cut by the publishing tool's chunker,
#     installed over HTTP from a private nginx on 127.0.0.1 and from the release
#     folder. References: curl fetching the same chunk files, 4 transfers at once
#     (HTTP), and "cp of the release's files once plus two sha256sum passes over
#     them" (folder). Goals: HTTP install >= 0.35x curl's rate; folder install time
#     <= reference time / 0.6. For what the platform allows, bare WinHTTP on the
#     same Wine fetches the same chunk files on 4 threads (winhttp_floor, its
#     asynchronous mode with HttpSource's reads, nothing kept, whole process): the
#     HTTP install's floor.
#   small COUNT...: first installs of COUNT small files (1 to 4 KiB, 100 to a folder)
#     from the folder; prints the cost per file (goal: flat, at most 1.3x from the
#     smallest to the largest count).
#
#   bash bench/engine_install.sh [build-folder] large [MIB] [FILES] [AVERAGE-KIB] [ROUNDS]
#   bash bench/engine_install.sh [build-folder] small COUNT...
# With COMPARE=<another bench build folder> (for example one built from an earlier
# commit) its engine_install_bench.exe installs the same release in the same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/win-bench}
mode=${2:-large}
work=${BENCH_WORK:-/tmp/engine-install-bench}
exe="$build/bench/engine_install_bench.exe"
compare=${COMPARE:+$COMPARE/bench/engine_install_bench.exe}
state=$root/$build/nginx
source tools/wine-env.sh
wine_env_start "$root/$build"
cleanup() { bash tools/nginx-test.sh stop "$state" >/dev/null 2>&1 || true; wine_env_stop; }
trap cleanup EXIT
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

seconds_of() {  # command... -> prints the wall seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

if [ "$mode" = small ]; then
  shift 2
  for count in "$@"; do
    rm -rf "$work"; mkdir -p "$work"
    "$WINE" "$exe" small "Z:$work/source" "$count"
    "$WINE" "$exe" install "Z:$work/source" "Z:$work/source" "Z:$work/install"
    if [ -n "$compare" ]; then
      rm -rf "$work/install"
      "$WINE" "$compare" install "Z:$work/source" "Z:$work/source" "Z:$work/install" |
        sed 's/^/  compared: /'
    fi
  done
  rm -rf "$work"
  exit 0
fi

mib=${3:-512}
files=${4:-8}
average=${5:-}
rounds=${6:-3}
bash tools/nginx-test.sh start "$state" >/dev/null
port=$(cat "$state/port")
source_dir=$state/www/install-bench
rm -rf "$work" "$source_dir"; mkdir -p "$work" "$source_dir"
"$WINE" "$exe" large "Z:$source_dir" "$mib" "$files" $average
url=http://127.0.0.1:$port/install-bench/
(cd "$source_dir" && find chunks -type f) >"$work/chunk-paths"
sed "s|^|url = ${url}|; a output = /dev/null" "$work/chunk-paths" >"$work/curl.cfg"
bytes=$(find "$source_dir/chunks" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

for ((round = 1; round <= rounds; round++)); do
  echo "== round $round"
  curl_s=$(seconds_of curl -s --no-progress-meter --parallel --parallel-max 4 --config "$work/curl.cfg")
  floor_s=$(seconds_of "$WINE" "$build/bench/winhttp_floor.exe" "$url" "@Z:$work/chunk-paths" 4 async-whole)
  rm -rf "$work/install"
  start=$(date +%s.%N)
  "$WINE" "$exe" install "$url" "Z:$source_dir" "Z:$work/install" | sed 's/^/  http: /'
  http_s=$(echo "$(date +%s.%N) - $start" | bc)
  rm -rf "$work/install" "$work/copy"
  ref_s=$(seconds_of bash -c "cp -r '$source_dir/chunks' '$work/copy' &&
    find '$work/copy' -type f -exec sha256sum {} + >/dev/null &&
    find '$work/copy' -type f -exec sha256sum {} + >/dev/null")
  rm -rf "$work/copy"
  start=$(date +%s.%N)
  "$WINE" "$exe" install "Z:$source_dir" "Z:$source_dir" "Z:$work/install" | sed 's/^/  folder: /'
  folder_s=$(echo "$(date +%s.%N) - $start" | bc)
  rm -rf "$work/install"
  if [ -n "$compare" ]; then
    "$WINE" "$compare" install "$url" "Z:$source_dir" "Z:$work/install" | sed 's/^/  compared http: /'
    rm -rf "$work/install"
    "$WINE" "$compare" install "Z:$source_dir" "Z:$source_dir" "Z:$work/install" |
      sed 's/^/  compared folder: /'
    rm -rf "$work/install"
  fi
  awk -v b="$bytes" -v c="$curl_s" -v w="$floor_s" -v h="$http_s" -v r="$ref_s" -v f="$folder_s" 'BEGIN {
    printf "  curl, 4 transfers at once:            %6.3f s  %7.1f MB/s\n", c, b / c / 1e6
    printf "  bare WinHTTP, 4 threads at once:      %6.3f s  %7.1f MB/s  %.2fx curl\n", w, b / w / 1e6, c / w
    printf "  install over HTTP (whole process):    %6.3f s  %7.1f MB/s  %.2fx curl (goal >= 0.35), %.2fx bare WinHTTP\n", h, b / h / 1e6, c / h, w / h
    printf "  cp once + sha256sum twice:            %6.3f s  %7.1f MB/s\n", r, b / r / 1e6
    printf "  install from the folder (whole):      %6.3f s  %7.1f MB/s  %.2fx the reference (goal >= 0.6)\n", f, b / f / 1e6, r / f
  }'
done
rm -rf "$work" "$source_dir"
