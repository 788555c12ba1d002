#!/usr/bin/env bash
# test.sh -- builds everything and runs all tests. Installs what the machine
# lacks first. TOLVIMARK_WINDOWS=0 skips the Windows half for a quick loop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
bash tools/as-plc-host.sh ctest --test-dir build --output-on-failure -j "$jobs"
