#!/usr/bin/env bash
# How long an answer of tolvimark-exporter takes over HTTPS and over plain
# HTTP: many small requests one after another, on kept-alive connections.
# See bench/README.md for the method and the figures.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: bench/https_latency.sh [options] [BUILD_DIR]

Starts tolvimark-exporter twice, once with TLS (a certificate made here) and
once without, and sends each REQUESTS requests of /-/healthy and as many of
/metrics, one after another through one curl (which keeps its connection
while the exporter does); prints per endpoint and scheme the time of all of
them, the median and the slowest, and how many took 30 ms or more.

BUILD_DIR holds bin/tolvimark-exporter (default: build).

  --requests N      requests per endpoint and scheme (default 200)
  --port P          the exporter's port on 127.0.0.1 (default 19698)
  --no-namespace    run on the host's loopback instead of a network
                    namespace of its own (tools/as-plc-host.sh)
  -h, --help        this text
USAGE
}

src_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
requests=200 port=19698 namespace=1 build=""
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --requests) requests=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --no-namespace) namespace=0; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "https_latency.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
build=$(cd "${build:-$src_dir/build}" && pwd)
exporter=$build/bin/tolvimark-exporter
[ -x "$exporter" ] || { echo "https_latency.sh: $exporter not built" >&2; exit 1; }
for tool in curl openssl; do
  command -v "$tool" >/dev/null || { echo "https_latency.sh: needs $tool" >&2; exit 1; }
done

if [ "$namespace" = 1 ] && [ -z "${TOLVIMARK_BENCH_IN_NAMESPACE:-}" ]; then
  TOLVIMARK_BENCH_IN_NAMESPACE=1 exec bash "$src_dir/tools/as-plc-host.sh" bash "${BASH_SOURCE[0]}" "${args[@]}"
fi

dir=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
printf 'tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n' >"$dir/web.yml"

echo "machine: $(nproc) CPUs, $(awk '/model name/ { sub(/.*: /, ""); print; exit }' /proc/cpuinfo)"
printf '%-7s %-12s %9s %10s %9s %9s %8s\n' scheme endpoint requests "all, ms" "p50, ms" "max, ms" ">=30 ms"
for scheme in https http; do
  flags=()
  [ "$scheme" = http ] || flags=(--web.config.file="$dir/web.yml")
  "$exporter" --web.listen-address="127.0.0.1:$port" --config.profiles="$dir" --log.level=warn \
    "${flags[@]}" 2>"$dir/exporter.log" &
  pid=$!
  base=$scheme://127.0.0.1:$port
  for _ in $(seq 100); do curl -fsk "$base/-/healthy" >/dev/null && break; sleep 0.05; done
  curl -fsk "$base/-/healthy" >/dev/null || { echo "the exporter did not start:" >&2; cat "$dir/exporter.log" >&2; exit 1; }
  for endpoint in /-/healthy /metrics; do
    for ((i = 0; i < requests; i++)); do printf 'url = "%s"\noutput = "/dev/null"\n' "$base$endpoint"; done \
      >"$dir/requests.curl"
    curl -sk --cacert "$dir/cert.pem" -K "$dir/requests.curl" -w '%{http_code} %{time_total}\n' >"$dir/times"
    ok=$(awk '$1 == 200' "$dir/times" | wc -l)
    [ "$ok" = "$requests" ] || { echo "$scheme $endpoint: $ok of $requests answered 200" >&2; exit 1; }
    sort -n -k2 "$dir/times" | awk -v scheme="$scheme" -v endpoint="$endpoint" '
      { t[NR] = $2 * 1000; all += t[NR]; if (t[NR] >= 30) slow++ }
      END { printf "%-7s %-12s %9d %10.1f %9.2f %9.2f %8d\n", scheme, endpoint, NR, all, t[int((NR + 1) / 2)], t[NR], slow }'
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
done
