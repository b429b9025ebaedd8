#!/usr/bin/env bash
# The native Linux publishing tool against a bare sha256sum of the same files, in
# one run: publishing a folder of 200,000 small files (about 2 GiB) and a folder of
# 1 GiB in 17 large files, each into an empty release source. Both read from the
# page cache (a warm-up read goes first); the publication includes writing every
# chunk, making them durable (one syncfs), the manifest and the signed pointer.
# Rounds alternate the two programs; the medians and their ratio are printed, with
# the load average before and after.
#
#   bench/publish_native.sh [ROUNDS] [WORK_FOLDER]
#
# ROUNDS defaults to 3; WORK_FOLDER (default build/bench-publish/data) needs about
# 7 GiB free. The data sets are made once and kept there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-3}
work=$(realpath -m "${2:-$root/build/bench-publish/data}")

source /work/ccache.env 2>/dev/null || true
cmake -S . -B build/bench-publish -G Ninja -DCMAKE_BUILD_TYPE=Release -DDL_TESTS=OFF \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/bench-publish --target quillfen-publish >/dev/null
tool=$root/build/bench-publish/tools/publish/quillfen-publish

mkdir -p "$work"
if [ ! -f "$work/small.done" ]; then
  echo "making 200,000 small files (sizes 1 to 20 KiB, 2 GiB in all) in $work/small"
  rm -rf "$work/small"
  python3 - "$work/small" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
pool = os.urandom(32 * 1024 * 1024)
for d in range(200):
    folder = os.path.join(root, "Content", f"pack{d:03d}")
    os.makedirs(folder)
    for f in range(1000):
        size = rng.randint(1024, 20 * 1024)
        start = rng.randrange(0, len(pool) - size)
        with open(os.path.join(folder, f"asset{f:04d}.uasset"), "wb") as out:
            out.write(pool[start:start + size])
PY
  touch "$work/small.done"
fi
if [ ! -f "$work/large.done" ]; then
  echo "making 1 GiB in 17 large files in $work/large"
  rm -rf "$work/large"
  mkdir -p "$work/large/Content/Paks"
  for i in $(seq 17); do
    head -c $((1024 * 1024 * 1024 / 17)) /dev/urandom >"$work/large/Content/Paks/pak$i.pak"
  done
  touch "$work/large.done"
fi
[ -f "$work/keys.private.pem" ] || "$tool" keygen --out "$work/keys" >/dev/null

now() { date +%s.%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

measure() {  # name folder launch
  local name=$1 folder=$2 launch=$3 hash=() publish=() i start
  local files bytes
  files=$(find "$folder" -type f | wc -l)
  bytes=$(du -sb "$folder" | cut -f1)
  # Warm-up: both programs then read from the page cache.
  find "$folder" -type f -print0 | xargs -0 cat >/dev/null
  for i in $(seq "$rounds"); do
    start=$(now)
    (cd "$folder" && find . -type f -print0 | xargs -0 sha256sum >/dev/null)
    hash+=("$(echo "$(now) - $start" | bc)")
    rm -rf "$work/source"
    sync
    start=$(now)
    "$tool" release --key "$work/keys.private.pem" --product bench --channel live \
      --version 1 --sequence 1 --expires-in 30 --launch "$launch" --from "$folder" \
      --to "$work/source" >/dev/null 2>&1
    publish+=("$(echo "$(now) - $start" | bc)")
  done
  local h p
  h=$(printf '%s\n' "${hash[@]}" | median)
  p=$(printf '%s\n' "${publish[@]}" | median)
  printf '%-8s %7d files %6.2f GiB | sha256sum %6.2f s | publish %6.2f s | ratio %.2f\n' \
    "$name" "$files" "$(echo "$bytes / 1073741824" | bc -l)" "$h" "$p" "$(echo "$p / $h" | bc -l)"
  echo "         rounds: sha256sum ${hash[*]} / publish ${publish[*]}"
}

echo "machine: $(nproc) processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "publish: $tool ($(nproc) processors, at most 8 threads), chunks 64 KiB..1 MiB"
measure small "$work/small" Content/pack000/asset0000.uasset
measure large "$work/large" Content/Paks/pak1.pak
rm -rf "$work/source"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
