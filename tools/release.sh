#!/usr/bin/env bash
# release.sh -- packs the Windows release with CPack (cmake/Release.cmake): one
# ZIP with the sensor EXEs, the simulator EXE, the example profile and its
# counters and the README, copied to out/. Prints the ZIP's path last.
#   tools/release.sh [WINDOWS_BUILD_TREE]   (default build-win; configured if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-win}
if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$tree/CPackConfig.cmake")
[ -n "$name" ] || { echo "release.sh: $tree is no Windows build tree (no release package in $tree/CPackConfig.cmake)" >&2; exit 2; }
rm -f "$tree/release/$name.zip"
cmake --build "$tree" -j "$(nproc 2>/dev/null || echo 2)" --target tolvimark_release
mkdir -p out
cp "$tree/release/$name.zip" "out/$name.zip"
echo "out/$name.zip"
