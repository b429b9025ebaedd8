#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need (Debian 12), skipping
# packages that are already there. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-14-dev python3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine64 xvfb xauth
  googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev rapidjson-dev
  coreutils
  nginx curl aria2
  osslsigncode openssl
  # The native Linux build of the publishing tool: OpenSSL's libcrypto.
  libssl-dev
  # Artwork script (tools/artwork) and the open fonts the Wine prefixes map
  # "Segoe UI" and "Segoe UI Emoji" to (tools/wine-env.sh).
  python3-pil python3-numpy fonts-open-sans fonts-symbola
  strace
  # bench/publish_chunking_bench.cpp compares the chunk sizes with rsync's literal data.
  rsync
  # The sign-in boxes' screen test captures the X screen (xwd) and converts it (convert).
  x11-apps imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
