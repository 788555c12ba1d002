#!/usr/bin/env bash
# OPC UA against S7 for the same number of values: whole sensor runs and the
# OPC UA client's calls of a run (tolvimark-ua-bench-client) against the
# simulator's OPC UA server, with security None and with SignAndEncrypt
# (Basic256Sha256), beside the S7 path (a whole sensor run, and the reference
# client's Snap7 calls) against the S7 simulator; Read calls per run and the
# median time of a run, timed with hyperfine. See bench/README.md.
#
#   bench/opcua_bench.sh [BUILD_DIR] [--runs N] [--counts "1 100 1000"] [--limit N]
#
# --limit sets the OPC UA server's MaxNodesPerRead (default 0: no limit).
set -euo pipefail

src_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$src_dir/build runs=20 counts="1 100 1000" limit=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --counts) counts=$2; shift ;;
    --limit) limit=$2; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) build=$(cd "$1" && pwd) ;;
  esac
  shift
done

# The S7 simulator listens on port 102 of a loopback address: in a network
# namespace of its own.
if [[ -z ${TOLVIMARK_BENCH_NETNS:-} ]]; then
  export TOLVIMARK_BENCH_NETNS=1
  exec bash "$src_dir/tools/as-plc-host.sh" bash "$0" "$build" --runs "$runs" --counts "$counts" --limit "$limit"
fi

die() { echo "opcua_bench.sh: $*" >&2; exit 1; }
command -v hyperfine >/dev/null || { [[ $(id -u) -eq 0 ]] && apt-get install -y -qq hyperfine >/dev/null; } ||
  die "hyperfine is missing (Debian package hyperfine)"
command -v openssl >/dev/null || die "openssl is missing (Debian package openssl)"
bin=$build/bin
for tool in tolvimark tolvimark-sim tolvimark-reference-client tolvimark-ua-bench-client; do
  [[ -x $bin/$tool ]] || die "$bin/$tool is missing: cmake --build $build --target $tool"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvimark-opcua-bench.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"

s7=127.0.1.122 ua=127.0.1.123 port=4840
max=0
for n in $counts; do (( n > max )) && max=$n; done

# --- Values, profiles, the client's certificate ---------------------------------
for n in $(seq 1 "$max"); do printf '%d=%04X\n' "$n" "$n"; done > s7-values.txt
for n in $(seq 1 "$max"); do printf 'ua-var "Bench"."V%d"=Float:%d.5\n' "$n" "$n"; done > ua-values.txt
for n in $counts; do
  {
    printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-300\r\n' "$s7"
    printf 'Description: bench\r\n'
    for i in $(seq 1 "$n"); do printf '* Z%d:C%d;pcs\r\n' "$i" "$i"; done
  } > "S7-$n.prf"
done
ua_profile() {  # security (None or SignAndEncrypt), count, port
  printf 'IP-Addr....: %s\r\nSPS-Proto..: OPC UA\r\nSPS-Port...: %s\r\nSPS-Type...: S7-1500\r\n' "$ua" "$3"
  printf 'Description: bench\r\n'
  if [[ $1 == SignAndEncrypt ]]; then
    printf 'UA-Security: SignAndEncrypt\r\nUA-Policy..: Basic256Sha256\r\n'
    printf 'UA-Cert....: client-cert.pem\r\nUA-Key.....: client-key.pem\r\nUA-Server..: %s\r\n' "$thumbprint"
  fi
  for i in $(seq 1 "$2"); do printf '* "Bench"."V%d":V%d\r\n' "$i" "$i"; done
}
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=tolvimark bench" \
  -addext "subjectAltName=URI:urn:tolvimark:bench" -addext "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment" \
  -addext "extendedKeyUsage=clientAuth" -keyout client-key.pem -out client-cert.pem >/dev/null 2>&1 ||
  die "openssl could not make the client's certificate"

start() {  # log, then the command; waits for its listening line
  "${@:2}" > "$1" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do grep -q listening "$1" && return; sleep 0.05; done
  die "$2 did not start: $(cat "$1")"
}
start s7-sim.log "$bin/tolvimark-sim" --address "$s7" --counters s7-values.txt --lifetime-s 1800 --stats
start ua-sim.log "$bin/tolvimark-sim" --opcua --address "$ua" --port "$port" --counters ua-values.txt \
  --lifetime-s 1800 --ua-security None,Basic256Sha256:SignAndEncrypt --ua-cert-out server.der \
  --ua-max-nodes-per-read "$limit"
thumbprint=$(openssl x509 -inform DER -in server.der -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
endpoint=opc.tcp://$ua:$port
for n in $counts; do
  ua_profile None "$n" "$port" > "UA-None-$n.prf"
  ua_profile SignAndEncrypt "$n" "$port" > "UA-Sec-$n.prf"
  ua_profile None "$n" $((port + 1)) > "UA-Count-$n.prf"
done
secure=(SignAndEncrypt Basic256Sha256 "$work/client-cert.pem" "$work/client-key.pem" "$thumbprint")

# --- Read calls per run, each command checked once --------------------------------
declare -A reads requests
for n in $counts; do
  out=$("$bin/tolvimark-ua-bench-client" "$endpoint" "$n") || die "OPC UA None, $n nodes: $out"
  [[ $out == *"values=$n" ]] || die "OPC UA None, $n nodes: $out"
  reads[None-$n]=${out%% *}; reads[None-$n]=${reads[None-$n]#reads=}
  out=$("$bin/tolvimark-ua-bench-client" "$endpoint" "$n" "${secure[@]}") || die "OPC UA SignAndEncrypt, $n nodes: $out"
  [[ $out == *"values=$n" ]] || die "OPC UA SignAndEncrypt, $n nodes: $out"
  reads[Sec-$n]=${out%% *}; reads[Sec-$n]=${reads[Sec-$n]#reads=}
  for security in None Sec; do
    out=$("$bin/tolvimark" "UA-$security-$n.prf" Slct=All)
    grep -q "<Text>(SPS) bench" <<<"$out" || die "OPC UA sensor $security, $n nodes: the run did not read every item: $out"
    grep -q "<Error>" <<<"$out" && die "OPC UA sensor $security, $n nodes: an error: $out"
  done
  out=$("$bin/tolvimark" "S7-$n.prf" Slct=All)
  grep -q "<Text>(SPS) bench" <<<"$out" || die "S7 sensor, $n counters: the run did not read every item: $out"
  "$bin/tolvimark-reference-client" "$s7" "$n" > /dev/null || die "S7 reference client, $n counters failed"
done
# The S7 simulator counts the read requests it answered: one sensor run of each size on a fresh one.
kill -TERM "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
for n in $counts; do
  start "s7-count-$n.log" "$bin/tolvimark-sim" --address "$s7" --counters s7-values.txt --lifetime-s 60 --stats
  "$bin/tolvimark" "S7-$n.prf" Slct=All > /dev/null
  kill -TERM "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  requests[$n]=$(sed -n 's/.*answered \([0-9]*\) read requests.*/\1/p' "s7-count-$n.log")
done
start s7-sim.log "$bin/tolvimark-sim" --address "$s7" --counters s7-values.txt --lifetime-s 1800
# The OPC UA simulator counts the Read requests of a sensor run the same way.
declare -A ua_requests
for n in $counts; do
  start "ua-count-$n.log" "$bin/tolvimark-sim" --opcua --address "$ua" --port $((port + 1)) --counters ua-values.txt \
    --lifetime-s 60 --ua-max-nodes-per-read "$limit" --stats
  "$bin/tolvimark" "UA-Count-$n.prf" Slct=All > /dev/null
  kill -TERM "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  ua_requests[$n]=$(sed -n 's/.*answered \([0-9]*\) read requests.*/\1/p' "ua-count-$n.log")
done

# --- Times ------------------------------------------------------------------------
commands=()
for n in $counts; do
  commands+=("$bin/tolvimark-ua-bench-client $endpoint $n")
  commands+=("$bin/tolvimark-ua-bench-client $endpoint $n ${secure[*]}")
  commands+=("$bin/tolvimark UA-None-$n.prf Slct=All")
  commands+=("$bin/tolvimark UA-Sec-$n.prf Slct=All")
  commands+=("$bin/tolvimark S7-$n.prf Slct=All")
  commands+=("$bin/tolvimark-reference-client $s7 $n")
done
hyperfine -N --style none --warmup 3 --runs "$runs" --export-csv times.csv "${commands[@]}" > hyperfine.log 2>&1 ||
  { cat hyperfine.log >&2; die "hyperfine failed"; }

median() {  # command
  awk -F, -v c="$1" 'NR > 1 && $1 == c { printf "%.2f", $4 * 1000 }' times.csv
}
echo "Median of a run, ms ($runs runs each); OPC UA server's MaxNodesPerRead $limit (0: none)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo '| values | UA Reads client | UA Reads sensor | client None ms | client SignAndEncrypt ms | ratio | sensor None ms | sensor SignAndEncrypt ms | ratio | S7 requests | S7 sensor ms | S7 reference ms |'
echo '|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|'
for n in $counts; do
  none=$(median "$bin/tolvimark-ua-bench-client $endpoint $n")
  sec=$(median "$bin/tolvimark-ua-bench-client $endpoint $n ${secure[*]}")
  run_none=$(median "$bin/tolvimark UA-None-$n.prf Slct=All")
  run_sec=$(median "$bin/tolvimark UA-Sec-$n.prf Slct=All")
  sensor=$(median "$bin/tolvimark S7-$n.prf Slct=All")
  reference=$(median "$bin/tolvimark-reference-client $s7 $n")
  [[ ${reads[None-$n]} == "${reads[Sec-$n]}" ]] || die "$n nodes: ${reads[None-$n]} Reads with None, ${reads[Sec-$n]} with SignAndEncrypt"
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$n" "${reads[None-$n]}" "${ua_requests[$n]}" "$none" "$sec" \
    "$(ratio "$sec" "$none")" "$run_none" "$run_sec" "$(ratio "$run_sec" "$run_none")" "${requests[$n]}" "$sensor" "$reference"
done
