#!/usr/bin/env bash
# Builds everything and runs every test: the Windows build under Wine (private
# prefix, persistent wineserver, Xvfb when there is no display), the pure modules
# natively under AddressSanitizer and UndefinedBehaviorSanitizer, the layering check,
# a formatting check and clang-tidy. The host build includes the native Linux
# publishing tool, tested against the Windows one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash tools/install-deps.sh

# Host build of the pure parsers and rules, with sanitizers, and of the native Linux
# publishing tool (its cross-build test runs the Windows tool of build/win).
cmake -S . -B build/host-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDL_SANITIZE=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DDL_WINDOWS_BUILD="$root/build/win" >/dev/null
cmake --build build/host-asan -j "$jobs"

# Windows build.
cmake -S . -B build/win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$jobs"

source tools/wine-env.sh
wine_env_start "$root/build/win"
# A private nginx on loopback ports for the release download tests, also over HTTPS
# with a throw-away test CA (the tests trust it in the prefix's root store only).
bash tools/nginx-test.sh start "$root/build/win/nginx" || true
trap 'bash tools/nginx-test.sh stop "$root/build/win/nginx"; wine_env_stop' EXIT

status=0
# Formatting and clang-tidy over the subsystem folders, parsed as the Windows build
# compiles them (tools/lint.py; results are cached in build/win/lint-cache). The
# layering check runs with the host tests ("layering").
echo "== formatting and clang-tidy"
python3 tools/lint.py build/win || status=1
echo "== host tests (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/host-asan -j "$jobs" --output-on-failure --timeout 300 || status=1
echo "== Windows tests (Wine)"
ctest --test-dir build/win -j "$jobs" --output-on-failure --timeout 300 || status=1
exit $status
