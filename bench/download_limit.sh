#!/usr/bin/env bash
# The player's download limit measured at the server: a private nginx that logs when
# every request ended ($msec), how long it took ($request_time) and its bytes serves
# a 40 MiB release (1 MiB chunks) that the engine installs with four download threads
# under a 4 MB/s limit (MB = 2^20 bytes): the chunks must take 10 s within 10 %, from
# the start of the first chunk request to the end of the last, beside aria2c with
# a 4M overall limit fetching the same chunks four at once (curl's --limit-rate does
# not hold a loopback transfer of 1 MiB back at all: 40 MiB took it 0.03 s). Then the same install
# with the limit raised to none after 5 s: the chunks must end within 1 s of that
# (the client prints when it raised the limit, in Unix seconds like nginx's log).
#
#   bash bench/download_limit.sh [build-folder]   (default build/win-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/win-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_BENCH=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target download_limit_bench >/dev/null
exe="$root/$build/bench/download_limit_bench.exe"

work=$(mktemp -d /tmp/dl-limit-bench.XXXXXX)
mkdir -p "$work/www" "$work/logs" "$work/temp"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# As root the workers would otherwise switch to "nobody", who may not read the folder.
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user $(id -un) $(id -gn);"
cat >"$work/nginx.conf" <<CONF
$user_line
daemon on;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 256; }
http {
  log_format timing '\$msec \$request_time \$body_bytes_sent \$request_uri';
  access_log $work/logs/access.log timing;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $work/www; location / { } }
}
CONF
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx_bin" -p "$work" -c "$work/nginx.conf" -e "$work/logs/error.log"
source tools/wine-env.sh
wine_env_start "$root/$build"
trap 'kill -QUIT "$(cat "$work/nginx.pid")" 2>/dev/null || true; wine_env_stop; rm -rf "$work"' EXIT

# Seconds from the start of the first chunk request to the end of the last, and the
# chunk bytes, from the lines of the access log after line $1.
chunk_span() {
  tail -n +"$(($1 + 1))" "$work/logs/access.log" | awk '$4 ~ /\/chunks\// {
      start = $1 - $2; if (first == "" || start < first) first = start
      if ($1 > last) last = $1; bytes += $3 }
    END { printf "%.3f %d %.3f %.3f\n", last - first, bytes, first, last }'
}
log_lines() { wc -l <"$work/logs/access.log" 2>/dev/null || echo 0; }
limit=$((4 * 1048576))
base="http://127.0.0.1:$port/release/"

echo "== launcher engine, 40 MiB at a 4 MB/s limit"
before=$(log_lines)
"$WINE" "$exe" "$base" "Z:$work/www/release" "Z:$work/install-1" 40 "$limit" | tr -d '\r'
sleep 1  # nginx writes its log lines when requests end
read -r span bytes _ _ <<<"$(chunk_span "$before")"
echo "  at nginx: $bytes chunk bytes in $span s"
engine_span=$span

echo "== aria2c --max-overall-download-limit=4M -j4, the same chunks"
before=$(log_lines)
find "$work/www/release/chunks" -name '*.chunk' | sort |
  sed "s|^$work/www|http://127.0.0.1:$port|" >"$work/aria2.txt"
start=$(date +%s.%N)
aria2c -q -j4 --max-overall-download-limit="$limit" --allow-overwrite=true -d "$work/aria2" \
  -i "$work/aria2.txt"
end=$(date +%s.%N)
rm -rf "$work/aria2"
sleep 1
read -r span bytes _ _ <<<"$(chunk_span "$before")"
echo "  at nginx: $bytes chunk bytes in $span s; aria2c's own wall time $(echo "$end - $start" | bc) s"

echo "== launcher engine, 4 MB/s raised to no limit after 5 s"
rm -rf "$work/www/release"
before=$(log_lines)
"$WINE" "$exe" "$base" "Z:$work/www/release" "Z:$work/install-2" 40 "$limit" 5 0 | tr -d '\r' |
  tee "$work/raised.txt"
raised=$(sed -n 's/^raised at //p' "$work/raised.txt")
sleep 1
read -r span bytes first last <<<"$(chunk_span "$before")"
echo "  at nginx: $bytes chunk bytes in $span s; the last chunk ended $(awk -v r="$raised" -v l="$last" 'BEGIN { printf "%.3f", l - r }') s after the raise"

awk -v s="$engine_span" 'BEGIN { ok = s >= 9 && s <= 11; printf "40 MiB at 4 MB/s: %.2f s (target 10 s within 10 %%): %s\n", s, ok ? "ok" : "MISSED"; exit !ok }'
