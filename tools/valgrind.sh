#!/usr/bin/env bash
# valgrind.sh -- runs each sensor of the table of dialects once under valgrind's memcheck
# against the simulator, on a profile that reads every kind of item (counters,
# a BCD counter, a timer, bits, bytes, words, double words, Int and Real of a
# data block, V memory, merkers, inputs, outputs) and every health item of the
# CPU. Fails when valgrind reports anything (a read of uninitialised memory, an
# invalid access, a leak; Snap7 included, and nothing is suppressed) or a run
# did not read everything. Needs root or tools/as-plc-host.sh for port 102.
#   tools/valgrind.sh [LINUX_BUILD_TREE]   (default: build)
set -euo pipefail
tree=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
root=$PWD
command -v valgrind >/dev/null || { echo "valgrind.sh: no valgrind (tools/install-deps.sh installs it)" >&2; exit 1; }
mapfile -t executables < <(bash tools/dialects.sh)
for exe in tolvimark-sim "${executables[@]}"; do
  [ -x "$tree/bin/$exe" ] || { echo "valgrind.sh: $tree/bin/$exe is not built" >&2; exit 1; }
done

address=127.0.0.127  # tests/support/addresses.h
work=$(mktemp -d)
trap 'kill "${sim:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# The values come from examples/Areas.counters; one diagnostic entry, so that
# its age is read too.
cat >"$work/All.prf" <<EOF
Every kind of item and the CPU's health, for valgrind
IP-Addr....: $address
SPS-Rack...: 0
SPS-Slot...: 2
SPS-Type...: S7-300
SPS-ConTyp.: PG
SPS-Profile: All
Description: All kinds

* Z1:Counter;pcs
* Z3:BCD counter;pcs;Bcd
* T5:Timer
* DB10.DBX0.1:Bit
* DB10.DBB1:Byte
* DB10.DBW4:Word
* DB10.DBD0:Real;degC;Real
* DB10.DBD4:Double word
* DB10.DBW8:Int;;Int
* VW0:V memory
* MB10:Merker
* E0.0:Input
* QB0:Output
* CPU.State:CPU in RUN
* CPU.CycleMin:Shortest cycle
* CPU.CycleMax:Longest cycle
* CPU.Connections:Connections in use
* CPU.ConnectionsFree:Connections free
* CPU.DiagEvent:Newest diagnostic event
* CPU.DiagAge:Age of the newest diagnostic event
* CPU.Identity:CPU
* CPU.ClockOffset:Clock offset;Crit=-60:60
EOF

fifo=$work/listening && mkfifo "$fifo"
"$tree/bin/tolvimark-sim" --address "$address" --counters "$root/examples/Areas.counters" \
  --diag 4302=2024-05-17T08:30:00.250 --lifetime-s 120 >"$fifo" &
sim=$!
read -r _ <"$fifo"

# A run wrote its closing description only when it reported no error, and the
# identity only when it read the last health list.
description="(SPS) All kinds: Counter-Values for Slct=All"
status=0
for exe in "${executables[@]}"; do
  run_status=0
  (cd "$work" && valgrind --quiet --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --log-file="$work/$exe.valgrind" \
    "$tree/bin/$exe" All.prf Slct=All) >"$work/$exe.out" || run_status=$?
  if [ "$run_status" = 99 ] || [ -s "$work/$exe.valgrind" ]; then
    echo "valgrind.sh: valgrind reports errors in $exe:"
    cat "$work/$exe.valgrind"
    status=1
  elif [ "$run_status" != 0 ] || ! grep -qF "$description" "$work/$exe.out" ||
    ! grep -qF "6ES7 315-2EH14-0AB0" "$work/$exe.out"; then
    echo "valgrind.sh: $exe (exit status $run_status) did not read every item without an error; its document:"
    cat "$work/$exe.out"
    status=1
  fi
done
[ "$status" != 0 ] || echo "valgrind.sh: ${#executables[@]} sensors, every kind of item and the CPU's health: no errors, no leaks"
exit $status
