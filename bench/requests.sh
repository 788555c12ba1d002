#!/usr/bin/env bash
# Combined reads against one item per request: whole sensor runs through a
# relay that delays every packet by DELAY ms each way, and on plain loopback,
# with the number of Read Var requests each run takes. See bench/README.md.
#
#   bench/requests.sh [BUILD_DIR] [--runs N] [--delay MS]
set -euo pipefail

src_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$src_dir/build runs=20 delay=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --delay) delay=$2; shift ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) build=$(cd "$1" && pwd) ;;
  esac
  shift
done

# The simulator and the relay listen on port 102 of loopback addresses: in a
# network namespace of their own.
if [[ -z ${TOLVIMARK_BENCH_NETNS:-} ]]; then
  export TOLVIMARK_BENCH_NETNS=1
  exec bash "$src_dir/tools/as-plc-host.sh" bash "$0" "$build" --runs "$runs" --delay "$delay"
fi

die() { echo "requests.sh: $*" >&2; exit 1; }
command -v hyperfine >/dev/null || { [[ $(id -u) -eq 0 ]] && apt-get install -y -qq hyperfine >/dev/null; } ||
  die "hyperfine is missing (Debian package hyperfine)"
bin=$build/bin
for tool in tolvimark tolvimark-sim tolvimark-delay-relay; do
  [[ -x $bin/$tool ]] || die "$bin/$tool is missing: cmake --build $build --target $tool"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvimark-requests.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

plc=127.0.0.9 relay=127.0.0.8 counting=127.0.0.7

# --- The PLC's values and the profiles ----------------------------------------
{
  for n in $(seq 1 1000); do printf '%d=%04X\n' "$n" "$n"; done
  echo "DB10=20"; echo "DB11.0=$(printf '41AC0000%.0s' $(seq 1 10))"; echo "DB12=60"
  echo "M40=12"; echo "I0=02"; echo "Q1=80"
} > values.txt

counters() {  # first count step
  for i in $(seq 0 $(($2 - 1))); do n=$(($1 + i * $3)); echo "* Z$n:C$n;pcs"; done
}
mixed() {  # 40 data-block values of several sizes and types
  for i in $(seq 0 9); do echo "* DB10.DBW$((2 * i)):W$i"; done
  for i in $(seq 0 9); do echo "* DB11.DBD$((4 * i)):R$i;degC;Real"; done
  for i in $(seq 0 7); do echo "* DB12.DBX3.$i:B$i"; done
  for i in $(seq 0 5); do echo "* DB12.DBB$((10 + 7 * i)):Byte$i;;Int"; done
  for i in $(seq 0 5); do echo "* MW$((20 * i)):M$i"; done
}
profiles=(Z6 Z32 Z128 Z128x7 Mixed40)
items() {
  case $1 in
    Z6) counters 1 6 1 ;; Z32) counters 1 32 1 ;; Z128) counters 1 128 1 ;;
    Z128x7) counters 1 128 7 ;; Mixed40) mixed ;;
  esac
}
for p in "${profiles[@]}"; do
  for target in plc relay counting; do
    address=${!target}
    for mode in Combined Single; do
      {
        printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\n' "$address"
        printf 'Description: bench\r\n'
        [[ $mode == Single ]] && printf 'SPS-Request: Single\r\n'
        items "$p" | sed 's/$/\r/'
      } > "$p-$mode-$target.prf"
    done
  done
done

start_sim() {  # address, then extra options; waits for its listening line; sets sim_log and sim_pid
  sim_log=$work/sim-$1-$RANDOM.log
  "$bin/tolvimark-sim" --address "$1" --counters values.txt --lifetime-s 900 "${@:2}" > "$sim_log" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  for _ in $(seq 1 100); do grep -q listening "$sim_log" && return; sleep 0.05; done
  die "the simulator did not start: $(cat "$sim_log")"
}

# --- Requests per run: one fresh simulator each, which counts ------------------
declare -A requests
for p in "${profiles[@]}"; do
  for mode in Combined Single; do
    start_sim "$counting" --stats
    out=$("$bin/tolvimark" "$p-$mode-counting.prf" Slct=All)
    grep -q "<Text>(SPS) bench" <<<"$out" || die "$p $mode: the run did not read every item: $out"
    kill -TERM "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
    requests[$p-$mode]=$(sed -n 's/.*answered \([0-9]*\) read requests.*/\1/p' "$sim_log")
  done
done

# --- Times: through the relay, and on plain loopback ----------------------------
start_sim "$plc"
"$bin/tolvimark-delay-relay" "$relay" "$plc" "$delay" > relay.log 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q listening relay.log && break; sleep 0.05; done
commands=()
for target in relay plc; do
  for p in "${profiles[@]}"; do
    for mode in Combined Single; do commands+=("$bin/tolvimark $p-$mode-$target.prf Slct=All"); done
  done
done
hyperfine -N --style none --warmup 2 --runs "$runs" --export-csv times.csv "${commands[@]}" > hyperfine.log 2>&1 ||
  { cat hyperfine.log >&2; die "hyperfine failed"; }

median() {  # command
  awk -F, -v c="$1" 'NR > 1 && $1 == c { printf "%.2f", $4 * 1000 }' times.csv
}
echo "Median of a whole run, ms ($runs runs each); requests per run"
printf '| profile | requests combined | requests Single | relay %s ms: combined | relay: Single | relay: Single/combined | loopback: combined | loopback: Single |\n' "$delay"
echo '|---|---:|---:|---:|---:|---:|---:|---:|'
for p in "${profiles[@]}"; do
  rc=$(median "$bin/tolvimark $p-Combined-relay.prf Slct=All")
  rs=$(median "$bin/tolvimark $p-Single-relay.prf Slct=All")
  lc=$(median "$bin/tolvimark $p-Combined-plc.prf Slct=All")
  ls=$(median "$bin/tolvimark $p-Single-plc.prf Slct=All")
  ratio=$(awk -v a="$rs" -v b="$rc" 'BEGIN { printf "%.1f", a / b }')
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$p" "${requests[$p-Combined]}" "${requests[$p-Single]}" \
    "$rc" "$rs" "$ratio" "$lc" "$ls"
done
