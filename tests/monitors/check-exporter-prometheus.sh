#!/usr/bin/env bash
# check-exporter-prometheus.sh <examples> <tolvimark-exporter> <tolvimark-sim>
# -- the real Prometheus (Debian's prometheus) with the shipped
# examples/monitors/prometheus/exporter set-up: its prometheus.yml and
# targets.yml changed only in addresses, intervals and file paths (at 1 s
# intervals), so that what is tested is the example. Two simulated PLCs, each
# with its example profile as the target's module, behind one exporter: the
# query API returns each PLC's values under its own instance and module, the
# exporter's own job is up and counts the successful probes, and the rule
# file is loaded and evaluates without error. Exit status 77 (a skip for
# ctest) when Prometheus, curl or python3 is not installed.
#
# The exporter listens at 127.0.1.35, port 9753, Prometheus at 127.0.1.36,
# port 19090 (not its own port, on which its daemon may listen on every
# address), the simulators at 127.0.1.37 and 127.0.1.38, port 102 (the port
# the example's targets leave out): run it as root or through
# tools/as-plc-host.sh.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <examples> <tolvimark-exporter> <tolvimark-sim>" >&2; exit 2; }
examples=$(realpath -- "$1") exporter_exe=$(realpath -- "$2") sim_exe=$(realpath -- "$3")
exporter=127.0.1.35:9753 prometheus=127.0.1.36:19090 oven_plc=127.0.1.37 line_plc=127.0.1.38
setup=$examples/monitors/prometheus/exporter

fail() { echo "FAIL (exporter, prometheus): $*" >&2; exit 1; }
for tool in prometheus:prometheus curl:curl python3:python3; do
  command -v "${tool%%:*}" >/dev/null 2>&1 && continue
  echo "SKIP (exporter, prometheus): ${tool%%:*} is not installed (Debian package ${tool#*:}, which tools/install-deps.sh installs)"
  exit 77
done

# shellcheck source=../support/background.sh
. "$(dirname "$0")/../support/background.sh"
tmp=$(mktemp -d)
cleanup() {
  stop_background
  rm -rf "$tmp"
}
trap cleanup EXIT

# plc <address> <values file>
plc() {
  start_sim "$sim_exe" "$tmp/sim-$1" "$1:102" --address "$1" --counters "$2" --lifetime-s 120 ||
    fail "the simulator at $1 did not start: '$sim_line'"
}
plc "$oven_plc" "$examples/Oven1500.values"
plc "$line_plc" "$examples/Line3.counters"

# The example profiles as they are: the probe's target names the PLC.
mkdir "$tmp/profiles"
cp "$examples/Oven1500.prf" "$examples/Line3.prf" "$tmp/profiles/"
"$exporter_exe" --config.profiles="$tmp/profiles" --web.listen-address="$exporter" 2>"$tmp/exporter.log" &
pids+=($!)
exporter_pid=$!
for _ in $(seq 1 100); do
  curl -fsS "http://$exporter/-/healthy" >/dev/null 2>&1 && break
  kill -0 "$exporter_pid" 2>/dev/null || fail "the exporter ended:"$'\n'"$(cat "$tmp/exporter.log")"
  sleep 0.1
done
curl -fsS "http://$exporter/-/healthy" >/dev/null 2>&1 || fail "the exporter does not answer at $exporter"

# The example, faster and pointed at this exporter, these PLCs and these files.
mkdir "$tmp/prometheus"
sed -e 's/scrape_interval: 1m/scrape_interval: 1s\n  evaluation_interval: 1s/' -e 's/scrape_timeout: 10s/scrape_timeout: 1s/' \
  -e "s/127[.]0[.]0[.]1:9753/$exporter/g" -e "s#- targets.yml#- $tmp/prometheus/targets.yml#" \
  -e "s#- tolvimark-exporter.rules.yml#- $setup/tolvimark-exporter.rules.yml#" \
  "$setup/prometheus.yml" >"$tmp/prometheus/prometheus.yml"
sed -e "s/192[.]0[.]2[.]10/$oven_plc/" -e "s/192[.]0[.]2[.]20/$line_plc/" "$setup/targets.yml" >"$tmp/prometheus/targets.yml"
for changed in "evaluation_interval: 1s" "scrape_timeout: 1s" "replacement: $exporter" "targets: \[\"$exporter\"\]" \
               "$tmp/prometheus/targets.yml" "$setup/tolvimark-exporter.rules.yml"; do
  grep -q -- "$changed" "$tmp/prometheus/prometheus.yml" || fail "prometheus.yml: nothing became '$changed'"
done
for changed in "$oven_plc" "$line_plc"; do
  grep -q "\"$changed\"" "$tmp/prometheus/targets.yml" || fail "targets.yml: no target became $changed"
done

prometheus --config.file="$tmp/prometheus/prometheus.yml" --storage.tsdb.path="$tmp/prometheus/data" \
  --web.listen-address="$prometheus" 2>"$tmp/prometheus.log" &
pids+=($!)
python3 - "$prometheus" "$oven_plc" "$line_plc" <<'EOF' || { tail -n 20 "$tmp/prometheus.log" "$tmp/exporter.log" >&2; exit 1; }
import json, sys, time, urllib.parse, urllib.request

address, oven, line = sys.argv[1:4]

def query(expr):
    """The instant vector of expr as {frozenset(labels): value}; None while Prometheus does not answer."""
    url = f"http://{address}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
    try:
        with urllib.request.urlopen(url, timeout=2) as reply:
            result = json.load(reply)["data"]["result"]
    except OSError:
        return None
    return {frozenset(r["metric"].items()): float(r["value"][1]) for r in result}

# Each expression and the one value it must have; every series carries the
# instance and module the relabelling gave it.
expected = {
    f'tolvimark_value{{job="tolvimark",instance="{oven}",module="Oven1500",select="All",'
    f'channel="DB10.DBD0:Oven temperature",unit="degC"}}': 181.5,
    f'tolvimark_value{{job="tolvimark",instance="{oven}",module="Oven1500",select="All",'
    f'channel="DB11.DBD0:Pieces today",unit="pcs"}}': 1234,
    f'tolvimark_value{{job="tolvimark",instance="{line}",module="Line3",select="All",'
    f'channel="Z1:Pieces",unit="pcs"}}': 322,
    f'tolvimark_up{{job="tolvimark",instance="{oven}",module="Oven1500"}}': 1,
    f'tolvimark_up{{job="tolvimark",instance="{line}",module="Line3"}}': 1,
    'count(up{job="tolvimark"} == 1)': 2,
    'up{job="tolvimark-exporter"}': 1,
    'count(tolvimark_exporter_probes_total{job="tolvimark-exporter",result="success"} > 0)': 2,
}

def missing():
    wrong = []
    for expr, value in expected.items():
        got = query(expr)
        values = sorted(got.values()) if got is not None else None
        if values != [value]:
            wrong.append(f"{expr}: {values}, not [{value}]")
    return wrong

deadline = time.monotonic() + 60
wrong = ["Prometheus did not answer"]
while time.monotonic() < deadline:
    wrong = missing()
    if not wrong:
        break
    time.sleep(0.5)
if wrong:
    sys.exit("FAIL (exporter, prometheus):\n  " + "\n  ".join(wrong))

# The rule file loaded, each rule evaluated without error.
with urllib.request.urlopen(f"http://{address}/api/v1/rules", timeout=2) as reply:
    rules = [r for g in json.load(reply)["data"]["groups"] for r in g["rules"]]
bad = [(r["name"], r.get("health"), r.get("lastError")) for r in rules if r.get("health") != "ok"]
if len(rules) < 6 or bad:
    sys.exit(f"FAIL (exporter, prometheus): {len(rules)} rules loaded, unhealthy: {bad}")
EOF

echo "(exporter, prometheus): the example set-up probes two PLCs through the exporter, each under its instance and module; the exporter's job is up"
