#!/usr/bin/env bash
# release.sh -- packs the Windows release: one ZIP with the six sensor EXEs,
# the simulator EXE, the example profile and the README.
#   tools/release.sh [WINDOWS_BUILD_TREE]   (default build-win; built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-win}
if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$tree" -j "$(nproc 2>/dev/null || echo 2)" --target tolvimark tolvimark-msgstat tolvimark-context \
  tolvimark-nagios tolvimark-prom tolvimark-json tolvimark-sim

version=$(sed -n 's/^project(tolvimark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=tolvimark-$version-windows-x64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for exe in tolvimark tolvimark-msgstat tolvimark-context tolvimark-nagios tolvimark-prom tolvimark-json tolvimark-sim; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$exe.exe" "$tree/bin/$exe.exe"
done
cp examples/Line3.prf examples/Line3.counters "$stage/$name/"
cp README.md "$stage/$name/README.md"
mkdir -p out
rm -f "out/$name.zip"
(cd "$stage" && cmake -E tar cf "$OLDPWD/out/$name.zip" --format=zip "$name")
echo "out/$name.zip"
