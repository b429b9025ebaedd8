#!/usr/bin/env bash
# Builds the shippable set into one folder: the launcher players download, the
# publishing tool for Windows and natively for Linux, and the stand-in game with
# its Easy Anti-Cheat stand-ins for a publisher who wants to try a release first.
# Every program is optimised and stripped; its debug information is in debug/.
#
#   tools/ship.sh [OUT] [-DNAME=VALUE ...]
#
# OUT defaults to dist/. The -D values are the deployment values of the launcher
# build (README, "For publishers"), for example -DDL_RELEASE_KEY_PEM=$PWD/release.pem
# -DDL_LAUNCHER_BUILD_SEQUENCE=9 -DDL_LAUNCHER_VERSION=1.9.0; only the values given
# in this run count (the ship build folders are configured afresh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/dist
if [ $# -gt 0 ] && [[ $1 != -D* ]]; then
  out=$(realpath -m "$1")
  shift
fi
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

bash tools/install-deps.sh

echo "== Windows programs (build/ship-win)"
rm -f build/ship-win/CMakeCache.txt
cmake -S . -B build/ship-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDL_SHIP=ON \
  -DDL_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
cmake --build build/ship-win -j "$jobs" --target QuillfenLauncher quillfen-publish \
  DuskmereLegends start_protected_game EasyAntiCheat_EOS_Setup

echo "== native Linux publishing tool (build/ship-linux)"
rm -f build/ship-linux/CMakeCache.txt
cmake -S . -B build/ship-linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDL_SHIP=ON \
  -DDL_TESTS=OFF -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build/ship-linux -j "$jobs" --target quillfen-publish

win=build/ship-win
rm -rf "$out"
mkdir -p "$out/launcher" "$out/tools/windows" "$out/tools/linux" "$out/debug" \
  "$out/sample-game/EasyAntiCheat"
# launcher/ holds the launcher alone: it is the folder a launcher release is made from.
cp "$win/app/QuillfenLauncher.exe" "$out/launcher/"
cp "$win/tools/publish/quillfen-publish.exe" "$out/tools/windows/"
cp build/ship-linux/tools/publish/quillfen-publish "$out/tools/linux/"
# The stand-in game laid out as a game release: the bootstrap starts the game under
# its shipping name, the setup registers the anti-cheat service.
standins=$win/tools/sample-game
cp "$standins/start_protected_game.exe" "$out/sample-game/"
cp "$standins/DuskmereLegends.exe" "$out/sample-game/DuskmereLegends-Win64-Shipping.exe"
cp "$standins/EasyAntiCheat_EOS_Setup.exe" "$out/sample-game/EasyAntiCheat/"
printf '{\n  "productid": "%s"\n}\n' "$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')" \
  >"$out/sample-game/EasyAntiCheat/Settings.json"
cp "$win/app/QuillfenLauncher.exe.debug" "$win/tools/publish/quillfen-publish.exe.debug" \
  build/ship-linux/tools/publish/quillfen-publish.debug \
  "$standins/DuskmereLegends.exe.debug" "$standins/start_protected_game.exe.debug" \
  "$standins/EasyAntiCheat_EOS_Setup.exe.debug" "$out/debug/"

sequence=$(sed -n 's/^DL_LAUNCHER_BUILD_SEQUENCE:STRING=//p' "$win/CMakeCache.txt")
version=$(sed -n 's/^DL_LAUNCHER_VERSION:STRING=//p' "$win/CMakeCache.txt")
{
  echo "Quillfen Launcher $version, build sequence $sequence"
  echo "commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet 2>/dev/null || echo ' (with local changes)')"
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ)"
} >"$out/BUILD.txt"
(cd "$out" && find . -type f ! -name SHA256SUMS -printf '%P\n' | sort | xargs sha256sum >SHA256SUMS)

size=$(stat -c %s "$out/launcher/QuillfenLauncher.exe")
echo "== shippable set in $out"
echo "QuillfenLauncher.exe: $size bytes ($((size / 1024)) KiB), version $version, sequence $sequence"
echo "launcher release: quillfen-publish release ... --sequence $sequence --launch QuillfenLauncher.exe --from $out/launcher"
