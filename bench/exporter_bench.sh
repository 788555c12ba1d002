#!/usr/bin/env bash
# tolvimark-exporter under load: many simulated PLCs probed at once, and a
# soak of many probes watching the exporter's memory and descriptors.
# See bench/README.md for the method and the figures.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: bench/exporter_bench.sh [options] [BUILD_DIR]

Starts PLCS tolvimark-sim processes (one address, consecutive ports) and
tolvimark-exporter, checks one probe of each, then probes all PLCs at once for
ROUNDS rounds and prints probes per second and the p50/p99 latency of a probe;
then a soak of SOAK probes, PARALLEL at a time, printing the exporter's
resident memory and open descriptors (from its /metrics) before and after.

BUILD_DIR holds bin/tolvimark-exporter and bin/tolvimark-sim (default: build).

  --plcs N          simulated PLCs (default 100)
  --rounds N        rounds of one probe per PLC, all at once (default 20)
  --soak N          probes of the soak (default 10000)
  --parallel N      probes at once in the soak, and --probe.max-concurrent
                    (default: PLCS)
  --address ADDR    the simulators' address (default 127.0.1.93)
  --first-port P    the first simulator's port (default 10000)
  --port P          the exporter's port on 127.0.0.1 (default 19699)
  --no-namespace    run on the host's loopback instead of a network
                    namespace of its own (tools/as-plc-host.sh)
  --out DIR         keep the profiles, logs and latencies in DIR
  -h, --help        this text
USAGE
}

src_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
plcs=100 rounds=20 soak=10000 parallel="" address=127.0.1.93 first_port=10000 port=19699
namespace=1 out="" build=""
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --plcs) plcs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --soak) soak=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    --address) address=$2; shift 2 ;;
    --first-port) first_port=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --no-namespace) namespace=0; shift ;;
    --out) out=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "exporter_bench.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
parallel=${parallel:-$plcs}
build=$(cd "${build:-$src_dir/build}" && pwd)
exporter=$build/bin/tolvimark-exporter sim=$build/bin/tolvimark-sim
for exe in "$exporter" "$sim"; do
  [ -x "$exe" ] || { echo "exporter_bench.sh: $exe not built" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "exporter_bench.sh: needs curl" >&2; exit 1; }

# Its own network namespace, so that nothing else on the machine meets its ports.
if [ "$namespace" = 1 ] && [ -z "${TOLVIMARK_BENCH_IN_NAMESPACE:-}" ]; then
  TOLVIMARK_BENCH_IN_NAMESPACE=1 exec bash "$src_dir/tools/as-plc-host.sh" bash "${BASH_SOURCE[0]}" "${args[@]}"
fi

dir=${out:-$(mktemp -d)}
mkdir -p "$dir"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$out" ] || rm -rf "$dir"
}
trap cleanup EXIT

# One profile, the PLC chosen by the probe's target: six counters and a REAL.
printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-1500\r\nSPS-Profile: Bench\r\nDescription: Bench line\r\n* Z1:Pieces;pcs\r\n* Z2:Rejects\r\n* Z3:Good parts\r\n* Z4:Strokes\r\n* Z5:Lots\r\n* Z6:Stops\r\n* DB10.DBD4:Oven;C;Real\r\n' \
  "$address" >"$dir/Bench.prf"

# PLC i holds i in counter 1, so that each answer shows which PLC gave it.
for ((i = 0; i < plcs; i++)); do
  "$sim" --address "$address" --port $((first_port + i)) --lifetime-s 3600 \
    --counter "1=$(printf '%04X' "$i")" --counter 2=0002 --counter 3=0003 --counter 4=0004 \
    --counter 5=0005 --counter 6=0006 --data DB10.4=41AC0000 >"$dir/sim-$i.log" 2>&1 &
  pids+=($!)
done
for ((i = 0; i < plcs; i++)); do
  for _ in $(seq 100); do grep -q "listening on" "$dir/sim-$i.log" && break; sleep 0.05; done
  grep -q "listening on" "$dir/sim-$i.log" || { echo "simulator $i did not start:" >&2; cat "$dir/sim-$i.log" >&2; exit 1; }
done

"$exporter" --web.listen-address="127.0.0.1:$port" --config.profiles="$dir" \
  --probe.max-concurrent="$parallel" --log.level=warn 2>"$dir/exporter.log" &
exporter_pid=$!
pids+=("$exporter_pid")
base=http://127.0.0.1:$port
for _ in $(seq 100); do curl -fs "$base/-/healthy" >/dev/null && break; sleep 0.05; done
curl -fs "$base/-/healthy" >/dev/null || { echo "the exporter did not start:" >&2; cat "$dir/exporter.log" >&2; exit 1; }

probe_url() { echo "$base/probe?module=Bench&target=$address:$((first_port + $1 % plcs))"; }

# Every PLC once, each answer checked to be that PLC's.
for ((i = 0; i < plcs; i++)); do
  doc=$(curl -fs "$(probe_url "$i")")
  grep -q "^tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} $i\$" <<<"$doc" || {
    echo "PLC $i answered wrongly:" >&2; echo "$doc" >&2; exit 1; }
done

# A curl config of probes first..first+count-1, each written as "status seconds".
probes_config() {
  for ((i = $1; i < $1 + $2; i++)); do printf 'url = "%s"\noutput = "/dev/null"\n' "$(probe_url "$i")"; done
}
run_probes() {  # count parallel: appends "status seconds" lines to $dir/latencies
  probes_config 0 "$1" >"$dir/probes.curl"
  curl -s --no-progress-meter --parallel --parallel-immediate --parallel-max "$2" -K "$dir/probes.curl" \
    -w '%{http_code} %{time_total}\n' >>"$dir/latencies"
}
metric() { curl -fs "$base/metrics" | awk -v name="$1" '$1 == name { print $2 }'; }
now() { date +%s.%N; }

: >"$dir/latencies"
start=$(now)
for ((r = 0; r < rounds; r++)); do run_probes "$plcs" "$plcs"; done
took=$(echo "$(now) - $start" | bc -l)
total=$((rounds * plcs))
ok=$(awk '$1 == 200' "$dir/latencies" | wc -l)
sort -n -k2 "$dir/latencies" | awk '{ print $2 }' >"$dir/sorted"
pct() { awk -v p="$1" '{ v[NR] = $1 } END { i = int(NR * p / 100 + 0.999); if (i < 1) i = 1; printf "%.1f", v[i] * 1000 }' "$dir/sorted"; }

echo "machine: $(nproc) CPUs, $(awk '/model name/ { sub(/.*: /, ""); print; exit }' /proc/cpuinfo)"
echo "load:    $plcs PLCs, $rounds rounds of $plcs probes at once ($total probes, $ok answered 200)"
printf 'rate:    %.0f probes/s\n' "$(echo "$total / $took" | bc -l)"
echo "latency: p50 $(pct 50) ms, p99 $(pct 99) ms"

rss0=$(metric process_resident_memory_bytes) fds0=$(metric process_open_fds)
: >"$dir/latencies"
start=$(now)
run_probes "$soak" "$parallel"
took=$(echo "$(now) - $start" | bc -l)
rss1=$(metric process_resident_memory_bytes) fds1=$(metric process_open_fds)
ok=$(awk '$1 == 200' "$dir/latencies" | wc -l)
echo "soak:    $soak probes, $parallel at a time, $ok answered 200, $(printf '%.0f' "$(echo "$soak / $took" | bc -l)") probes/s"
awk -v a="$rss0" -v b="$rss1" 'BEGIN { printf "memory:  resident %.1f MiB before, %.1f MiB after\n", a / 1048576, b / 1048576 }'
echo "fds:     $fds0 open before, $fds1 after"
echo "success: $(metric 'tolvimark_exporter_probes_total{module="Bench",result="success"}') probes counted as success"
