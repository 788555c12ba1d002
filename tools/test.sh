#!/usr/bin/env bash
# test.sh -- builds everything and runs all tests. Installs what the machine
# lacks first. TOLVIMARK_WINDOWS=0 skips the Windows half for a quick loop,
# TOLVIMARK_SANITIZE=0 and TOLVIMARK_FUZZ=0 the sanitizer and fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# One call installs what the whole run needs; the scripts it runs then skip theirs.
groups=()
[ "${TOLVIMARK_SANITIZE:-1}" = 0 ] || groups+=(sanitize)
[ "${TOLVIMARK_FUZZ:-1}" = 0 ] || groups+=(fuzz)
bash tools/install-deps.sh "${groups[@]+"${groups[@]}"}"
export TOLVIMARK_DEPS_INSTALLED=1

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
bash tools/as-plc-host.sh ctest --test-dir build --output-on-failure -j "$jobs"
# The Debian package from that tree: where its files go, lintian, its executables unpacked.
bash tools/as-plc-host.sh bash tools/check-deb.sh build
# Each sensor once under valgrind against the simulator: no error, no leak, Snap7 included.
bash tools/as-plc-host.sh bash tools/valgrind.sh build

# The same suite as Windows programs: cross-built with MinGW-w64, run under Wine.
if [ "${TOLVIMARK_WINDOWS:-1}" != 0 ]; then
  # The toolchain file only for a new tree: a configured one has it already (and would warn).
  toolchain=()
  [ -f build-win/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake)
  cmake -S . -B build-win "${toolchain[@]+"${toolchain[@]}"}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-win -j "$jobs"
  # The tests' wineserver must live where the tests' sockets do: in their namespace.
  tools/wine-run --prefix build-win/wineprefix --stop || true
  # Wine itself now and then fails to start a program (seen: once in some
  # hundred, with no output at all): a failed test gets one more try here,
  # and only here. The native suite above runs each test once.
  bash tools/as-plc-host.sh ctest --test-dir build-win --output-on-failure -j "$jobs" --repeat until-pass:2
  # The release ZIP, unpacked, behaves as the Linux build does.
  zip=$(bash tools/release.sh build-win | tail -n 1)
  bash tools/as-plc-host.sh bash tools/check-release.sh "$zip" build build-win
  # A PLC whose network drops ICMP is still reached from Windows.
  bash tools/check-no-icmp.sh build-win
fi

# The native suite again under ASan, LSan and UBSan, then each fuzz target for a minute.
if [ "${TOLVIMARK_SANITIZE:-1}" != 0 ]; then bash tools/sanitize.sh; fi
if [ "${TOLVIMARK_FUZZ:-1}" != 0 ]; then bash tools/fuzz.sh; fi
