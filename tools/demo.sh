#!/usr/bin/env bash
# demo.sh -- the first look: builds the sensor and the PLC simulator, starts
# the simulator with the example counters, runs the sensor on the example
# profile and prints its document.
set -euo pipefail
cd "$(dirname "$0")/.."
TOLVIMARK_WINDOWS=0 bash tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target tolvimark tolvimark-sim >/dev/null

exec bash tools/as-plc-host.sh bash -c '
  set -euo pipefail
  fifo=$(mktemp -u) && mkfifo "$fifo"
  build/bin/tolvimark-sim --address 127.0.0.1 --counters examples/Line3.counters --lifetime-s 30 >"$fifo" &
  sim=$!
  trap "kill $sim 2>/dev/null || true; rm -f $fifo" EXIT
  read -r listening <"$fifo"
  echo "# $listening"
  echo "# examples\$ tolvimark Line3.prf Slct=All"
  (cd examples && ../build/bin/tolvimark Line3.prf Slct=All)
'
