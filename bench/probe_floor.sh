#!/usr/bin/env bash
# What a probe of tolvimark-exporter costs against the least it can cost:
# the CPU of a probe beside the same Snap7 calls in one process, and a burst
# of PLCs through a delaying relay beside the wire's own time. One or more
# build trees side by side in one run. See bench/README.md.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: bench/probe_floor.sh [options] BUILD_DIR[:FLAGS] [BUILD_DIR[:FLAGS]...]

Each BUILD_DIR holds bin/tolvimark-exporter; the simulator, the relay, the
reference client and the other tools are the last BUILD_DIR's. Every exporter
runs with its defaults (--probe.max-concurrent included) but its listen
address and the FLAGS after the tree's colon, if any (blank-separated, e.g.
build-rel:--history.limit=0); a tree may be given more than once.

  cpu:   the exporter's CPU time (user + system, /proc/PID/stat) per probe,
         PROBES probes one after another (curl, on the connection it keeps),
         of a profile of 6 counters (Z6) and one of 100 (Z100), straight to
         a simulator on loopback; beside it
         tolvimark-reference-client --probes, the same Snap7 calls in one
         process, and tolvimark-bench-probe (when built): the sensor's run
         alone (without its trace, then with it kept as the history keeps
         it) and through the prober, in one process without HTTP.
         REPEAT times, tree after tree; the median is printed.
  burst: PLCS simulated PLCs, each behind its own tolvimark-delay-relay that
         holds every packet DELAY ms, all probed at once (Z6) by
         tolvimark-http-burst (a thread per scraper keeping its connection,
         each timing its own request to the answer's end), ROUNDS rounds
         after one not counted that opens the connections, tree after tree;
         p50 and p99. The wire: the reference client's probe through one
         relay alone (median), the least a probe can take there, and the
         reference client's burst (a thread per PLC, all at once); "alone":
         the exporter's probe through one relay, one at a time.

  --probes N     probes per CPU measurement (default 3000)
  --repeat N     CPU measurements per tree and profile (default 5)
  --plcs N       PLCs of the burst (default 100)
  --rounds N     rounds of the burst (default 20)
  --delay MS     the relay's hold of each packet (default 1)
  --out DIR      keep the profiles, logs and latencies in DIR
  -h, --help     this text
USAGE
}

src_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
probes=3000 repeat=5 plcs=100 rounds=20 delay=1 out=""
trees=() extra=()
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --probes) probes=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --plcs) plcs=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "probe_floor.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) trees+=("$(cd "${1%%:*}" && pwd)"); extra+=("$([ "${1#*:}" = "$1" ] || echo "${1#*:}")"); shift ;;
  esac
done
[ ${#trees[@]} -gt 0 ] || { usage >&2; exit 2; }
last=${trees[-1]}
sim=$last/bin/tolvimark-sim relay=$last/bin/tolvimark-delay-relay reference=$last/bin/tolvimark-reference-client
inprocess=$last/bin/tolvimark-bench-probe burst=$last/bin/tolvimark-http-burst
for exe in "$sim" "$relay" "$reference" "$burst"; do
  [ -x "$exe" ] || { echo "probe_floor.sh: $exe not built" >&2; exit 1; }
done
for tree in "${trees[@]}"; do
  [ -x "$tree/bin/tolvimark-exporter" ] || { echo "probe_floor.sh: $tree/bin/tolvimark-exporter not built" >&2; exit 1; }
done
{ "$reference" 2>&1 || true; } | grep -q -- --probes || { echo "probe_floor.sh: $reference has no --probes" >&2; exit 1; }
command -v curl >/dev/null || { echo "probe_floor.sh: needs curl" >&2; exit 1; }

# Its own network namespace, so that nothing else on the machine meets its ports.
if [ -z "${TOLVIMARK_BENCH_IN_NAMESPACE:-}" ]; then
  TOLVIMARK_BENCH_IN_NAMESPACE=1 exec bash "$src_dir/tools/as-plc-host.sh" bash "${BASH_SOURCE[0]}" "${args[@]}"
fi

plc_at=127.0.1.227 relay_at=127.0.1.228 first_port=10000 exporter_port=19700
dir=${out:-$(mktemp -d)}
mkdir -p "$dir/profiles"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$out" ] || rm -rf "$dir"
}
trap cleanup EXIT

# Counters 1..100 of every PLC hold their number; Z6 reads 1..6, Z100 all.
for ((n = 1; n <= 100; n++)); do printf 'Z%d=%04X\n' "$n" "$n"; done >"$dir/counters"
for count in 6 100; do
  {
    printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-1500\r\n' "$plc_at"
    printf 'SPS-Profile: Z%d\r\nDescription: %d counters\r\n' "$count" "$count"
    for ((n = 1; n <= count; n++)); do printf '* Z%d:Counter %d;pcs\r\n' "$n" "$n"; done
  } >"$dir/profiles/Z$count.prf"
done

wait_for() {  # file text what
  for _ in $(seq 200); do grep -q "$2" "$1" && return 0; sleep 0.05; done
  echo "probe_floor.sh: $3 did not start:" >&2; cat "$1" >&2; exit 1
}
for ((i = 0; i < plcs; i++)); do
  port=$((first_port + i))
  "$sim" --address "$plc_at" --port "$port" --counters "$dir/counters" --lifetime-s 7200 >"$dir/sim-$i.log" 2>&1 &
  pids+=($!)
  "$relay" "$relay_at" "$plc_at" "$delay" "$port" 7200 >"$dir/relay-$i.log" 2>&1 &
  pids+=($!)
done
for ((i = 0; i < plcs; i++)); do
  wait_for "$dir/sim-$i.log" "listening on" "simulator $i"
  wait_for "$dir/relay-$i.log" "relay listening" "relay $i"
done

exporter_pids=()
for k in "${!trees[@]}"; do
  # shellcheck disable=SC2086 # the tree's flags, blank-separated
  "${trees[$k]}/bin/tolvimark-exporter" --web.listen-address="127.0.0.1:$((exporter_port + k))" ${extra[$k]} \
    --config.profiles="$dir/profiles" --log.level=warn 2>"$dir/exporter-$k.log" &
  pids+=($!)
  exporter_pids+=($!)
done
for k in "${!trees[@]}"; do
  base=http://127.0.0.1:$((exporter_port + k))
  for _ in $(seq 100); do curl -fs "$base/-/healthy" >/dev/null && break; sleep 0.05; done
  # Each profile once: every value there.
  for count in 6 100; do
    doc=$(curl -fs "$base/probe?module=Z$count&target=$plc_at:$first_port")
    got=$(grep -c '^tolvimark_value{' <<<"$doc" || true)
    [ "$got" = "$count" ] && grep -q '^tolvimark_up{select="All"} 1$' <<<"$doc" ||
      { echo "probe_floor.sh: ${trees[$k]}: Z$count answered wrongly:" >&2; echo "$doc" >&2; exit 1; }
  done
done

ticks_per_s=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# A curl config of `count` probes of `url`, one after another.
probe_config() { for ((n = 0; n < $2; n++)); do printf 'url = "%s"\noutput = "/dev/null"\n' "$1"; done; }
probe_config "http://127.0.0.1:PORT/probe?module=Z6&target=$plc_at:$first_port" "$probes" >"$dir/Z6.template"
probe_config "http://127.0.0.1:PORT/probe?module=Z100&target=$plc_at:$first_port" "$probes" >"$dir/Z100.template"

# CPU per probe, ms: tree by tree, then the reference client, REPEAT times.
for ((r = 0; r < repeat; r++)); do
  for k in "${!trees[@]}"; do
    for count in 6 100; do
      sed "s/PORT/$((exporter_port + k))/" "$dir/Z$count.template" >"$dir/probes.curl"
      before=$(cpu_ticks "${exporter_pids[$k]}")
      curl -s --no-progress-meter -K "$dir/probes.curl" -w '%{http_code}\n' >"$dir/statuses"
      after=$(cpu_ticks "${exporter_pids[$k]}")
      [ "$(grep -cv '^200$' "$dir/statuses")" = 0 ] || { echo "probe_floor.sh: a probe failed" >&2; exit 1; }
      echo "$before $after" | awk -v t="$ticks_per_s" -v n="$probes" '{ printf "%.4f\n", ($2 - $1) / t * 1000 / n }' \
        >>"$dir/cpu-$k-Z$count"
    done
  done
  for count in 6 100; do
    "$reference" --probes "$probes" --port "$first_port" "$plc_at" "$count" | awk '{ print $4 }' >>"$dir/cpu-ref-Z$count"
    if [ -x "$inprocess" ]; then
      "$inprocess" "$dir/profiles/Z$count.prf" "$plc_at" "$first_port" "$probes" >"$dir/inprocess"
      awk '{ print $4 }' "$dir/inprocess" >>"$dir/cpu-run-Z$count"
      awk '{ print $6 }' "$dir/inprocess" >>"$dir/cpu-traced-Z$count"
      awk '{ print $8 }' "$dir/inprocess" >>"$dir/cpu-prober-Z$count"
    fi
  done
done

# The burst: every PLC through its relay at once, ROUNDS rounds on the
# connections the scrapers keep, tree after tree, after a round not counted
# that opens them (and lets the exporter start its threads for a burst).
percentile() { sort -g | awk -v p="$1" '{ v[NR] = $1 } END { i = int(NR * p / 100 + 0.999); if (i < 1) i = 1; printf "%.1f", v[i] }'; }
for k in "${!trees[@]}"; do
  "$burst" --each --warm-up 1 --rounds "$rounds" --first-port "$first_port" 127.0.0.1 "$((exporter_port + k))" \
    "/probe?module=Z6&target=$relay_at:%d" "$plcs" >"$dir/burst-$k" || true
done
alone=200
"$reference" --probes "$alone" --port "$first_port" "$relay_at" 6 >"$dir/wire"
"$reference" --probes "$rounds" --port "$first_port" --plcs "$plcs" "$relay_at" 6 >"$dir/wire-burst"
for k in "${!trees[@]}"; do
  "$burst" --each --warm-up 1 --rounds "$alone" --first-port "$first_port" 127.0.0.1 "$((exporter_port + k))" \
    "/probe?module=Z6&target=$relay_at:%d" 1 >"$dir/alone-$k"
done

echo "machine: $(nproc) CPUs, $(awk '/model name/ { sub(/.*: /, ""); print; exit }' /proc/cpuinfo)"
echo "cpu:     $probes probes one after another, the median of $repeat; ms of CPU per probe"
ref6=$(median <"$dir/cpu-ref-Z6") ref100=$(median <"$dir/cpu-ref-Z100")
printf '         %-48s Z6 %.4f          Z100 %.4f\n' "reference client (Snap7 calls alone)" "$ref6" "$ref100"
cpu_line() {  # what file-stem
  local e6 e100
  e6=$(median <"$dir/$2-Z6") e100=$(median <"$dir/$2-Z100")
  printf '         %-48s Z6 %.4f (%.2fx)  Z100 %.4f (%.2fx)\n' "$1" "$e6" "$(echo "$e6 / $ref6" | bc -l)" \
    "$e100" "$(echo "$e100 / $ref100" | bc -l)"
}
if [ -x "$inprocess" ]; then
  cpu_line "the run alone, no trace" cpu-run
  cpu_line "the run alone, its trace kept" cpu-traced
  cpu_line "the run through the prober, trace kept" cpu-prober
fi
for k in "${!trees[@]}"; do cpu_line "${trees[$k]} ${extra[$k]}" "cpu-$k"; done
wire=$(awk '{ print $6 }' "$dir/wire")
wire50=$(awk '{ print $6 }' "$dir/wire-burst") wire99=$(awk '{ print $8 }' "$dir/wire-burst")
echo "burst:   $plcs PLCs at once through the $delay ms relay, $rounds rounds, times in ms"
printf '         %-48s alone p50 %.1f; %d at once p50 %.1f, p99 %.1f\n' "the wire (reference client)" "$wire" \
  "$plcs" "$wire50" "$wire99"
for k in "${!trees[@]}"; do
  ok=$(awk '$2 == 200' "$dir/burst-$k" | wc -l)
  p50=$(awk '{ print $1 }' "$dir/burst-$k" | percentile 50)
  p99=$(awk '{ print $1 }' "$dir/burst-$k" | percentile 99)
  a50=$(awk '{ print $1 }' "$dir/alone-$k" | percentile 50)
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/${exporter_pids[$k]}/status")
  rss=$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/${exporter_pids[$k]}/status")
  printf '         %-48s alone p50 %.1f; %d/%d answered 200, p50 %.1f, p99 %.1f (%.2fx the wire alone); %d threads, %s MiB\n' \
    "${trees[$k]} ${extra[$k]}" "$a50" "$ok" "$((plcs * rounds))" "$p50" "$p99" "$(echo "$p99 / $wire" | bc -l)" \
    "$threads" "$rss"
done
