#!/usr/bin/env bash
# Download benchmark: HttpSource fetching 1 GiB as 1,024 chunks of 1 MiB from a
# private nginx on 127.0.0.1, with 1 and 4 threads, side by side in one run with a
# bare WinHTTP program making the same requests on the same Wine (the floors:
# synchronous with one reused buffer per thread, synchronous with a new buffer per
# chunk, asynchronous with a new buffer per chunk, and asynchronous with
# HttpSource's reads), and, for context, native curl (one connection) and aria2c -j4
# on the same files. Prints the median MB/s of each over ROUNDS rounds (default 3),
# run in turn so that machine load hits all of them alike.
#
# HttpSource must return each chunk in a new buffer and must run WinHTTP
# asynchronously (under Wine 8 only then can its watchdog end a blocked call), so
# the floors that share both constraints are the fair ones; the reused-buffer floor
# shows what those constraints cost under Wine.
#
#   tools/bench-download.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-3}
build=$root/build/bench-win
state=$build/nginx
count=1024

bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_BENCH=ON -DDL_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target download_timing winhttp_floor >/dev/null

bash tools/nginx-test.sh start "$state" >/dev/null
source tools/wine-env.sh
wine_env_start "$build"
scratch=$(mktemp -d /dev/shm/dl-bench.XXXXXX)
trap 'rm -rf "$scratch"; bash tools/nginx-test.sh stop "$state"; wine_env_stop' EXIT

chunks=$state/www/bench/chunks
if [ "$(ls "$chunks" 2>/dev/null | wc -l)" -ne "$count" ]; then
  echo "writing $count chunks of 1 MiB into $chunks"
  rm -rf "$chunks" && mkdir -p "$chunks"
  head -c $((count * 1048576)) /dev/urandom |
    split -b 1048576 -d -a 4 --additional-suffix=.chunk - "$chunks/"
fi
port=$(cat "$state/port")
base=http://127.0.0.1:$port/bench/
for ((i = 0; i < count; i++)); do printf '%schunks/%04d.chunk\n' "$base" "$i"; done >"$scratch/urls"
sed 's/^/url = /; a output = /dev/null' "$scratch/urls" >"$scratch/curl.cfg"

megabytes_per_second() {  # seconds -> MB/s for the whole set
  awk -v s="$1" -v n="$count" 'BEGIN { printf "%.1f", n * 1048576 / s / 1e6 }'
}
wine_figure() {  # program threads [fresh]
  "$WINE" "$build/bench/$1.exe" "$base" "$count" "$2" ${3:-} | sed -n 's/.*MB\/s=\([0-9.]*\).*/\1/p'
}
timed() {  # command... -> MB/s
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  megabytes_per_second "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
}

declare -A figures
configurations=(floor1 fresh1 async1 whole1 source1 floor4 fresh4 async4 whole4 source4 curl aria2c)
for ((round = 1; round <= rounds; round++)); do
  figures[floor1]+="$(wine_figure winhttp_floor 1) "
  figures[fresh1]+="$(wine_figure winhttp_floor 1 fresh) "
  figures[async1]+="$(wine_figure winhttp_floor 1 async) "
  figures[whole1]+="$(wine_figure winhttp_floor 1 async-whole) "
  figures[source1]+="$(wine_figure download_timing 1) "
  figures[floor4]+="$(wine_figure winhttp_floor 4) "
  figures[fresh4]+="$(wine_figure winhttp_floor 4 fresh) "
  figures[async4]+="$(wine_figure winhttp_floor 4 async) "
  figures[whole4]+="$(wine_figure winhttp_floor 4 async-whole) "
  figures[source4]+="$(wine_figure download_timing 4) "
  figures[curl]+="$(timed curl -s --config "$scratch/curl.cfg") "
  figures[aria2c]+="$(timed aria2c -q -j4 -x1 --dir="$scratch/aria" --allow-overwrite=true \
    --auto-file-renaming=false -i "$scratch/urls") "
  rm -rf "$scratch/aria"
  echo "round $round:" "$(for c in "${configurations[@]}"; do
    echo -n "$c=$(echo "${figures[$c]}" | awk '{ print $NF }') "
  done)" >&2
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A m
for c in "${configurations[@]}"; do m[$c]=$(echo "${figures[$c]}" | median); done
echo "1 GiB as $count chunks of 1 MiB from nginx on 127.0.0.1, median of $rounds rounds (MB/s):"
printf '  %-70s %8s\n' "bare WinHTTP under Wine, 1 thread" "${m[floor1]}" \
  "bare WinHTTP, a new buffer per chunk, 1 thread" "${m[fresh1]}" \
  "bare asynchronous WinHTTP, new buffers, 1 thread" "${m[async1]}" \
  "bare asynchronous WinHTTP, new buffers, HttpSource's reads, 1 thread" "${m[whole1]}" \
  "HttpSource under Wine, 1 thread" "${m[source1]}" \
  "bare WinHTTP under Wine, 4 threads" "${m[floor4]}" \
  "bare WinHTTP, a new buffer per chunk, 4 threads" "${m[fresh4]}" \
  "bare asynchronous WinHTTP, new buffers, 4 threads" "${m[async4]}" \
  "bare asynchronous WinHTTP, new buffers, HttpSource's reads, 4 threads" "${m[whole4]}" \
  "HttpSource under Wine, 4 threads" "${m[source4]}" \
  "native curl, 1 connection" "${m[curl]}" \
  "native aria2c -j4" "${m[aria2c]}"
ratio() {  # label configuration-1 configuration-4
  awk -v l="$1" -v a="${m[source1]}" -v b="${m[$2]}" -v c="${m[source4]}" -v d="${m[$3]}" \
    'BEGIN { printf "  HttpSource / %s: %.2fx with 1 thread, %.2fx with 4 threads\n", l, a / b, c / d }'
}
ratio "bare WinHTTP" floor1 floor4
ratio "bare WinHTTP with new buffers" fresh1 fresh4
ratio "bare asynchronous WinHTTP" async1 async4
ratio "bare asynchronous WinHTTP with HttpSource's reads" whole1 whole4
