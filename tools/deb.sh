#!/usr/bin/env bash
# deb.sh -- packs the Debian package with CPack (cmake/DebianPackage.cmake):
# the sensor executables, the simulator, the Nagios plugin link, the man pages,
# the README, the examples and the copyright, copied to out/. Prints the
# package's path last. Needs scdoc (the man pages) and dpkg-dev
# (dpkg-shlibdeps, for the dependencies); tools/install-deps.sh installs them.
# A package without its man pages is never packed: without scdoc this script
# stops before it builds anything, and the packing itself refuses a package
# that lacks a page (cmake/debian/check-package.cmake).
#   tools/deb.sh [BUILD_TREE]   (default build; configured, or configured again)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
[ -x "$(command -v scdoc || true)" ] ||
  { echo "deb.sh: the package needs its man pages, and scdoc is not installed (apt-get install scdoc, or tools/install-deps.sh)" >&2; exit 1; }
# Configured again, so that a tree configured before scdoc was installed finds it now.
if [ -f "$tree/CMakeCache.txt" ]; then
  cmake "$tree" >/dev/null
else
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
grep -q '^set(CPACK_GENERATOR "DEB")$' "$tree/CPackConfig.cmake" 2>/dev/null ||
  { echo "deb.sh: $tree is no Linux build tree (no Debian package in $tree/CPackConfig.cmake)" >&2; exit 2; }
rm -f "$tree"/deb/*.deb
cmake --build "$tree" -j "$(nproc 2>/dev/null || echo 2)" --target tolvimark_deb
debs=("$tree"/deb/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "deb.sh: no single package in $tree/deb" >&2; exit 1; }
mkdir -p out
cp "${debs[0]}" out/
echo "out/$(basename "${debs[0]}")"
