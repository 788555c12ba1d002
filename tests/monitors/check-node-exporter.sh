#!/usr/bin/env bash
# check-node-exporter.sh <examples> <tolvimark-prom> <tolvimark-sim> -- the
# real node_exporter (Debian's prometheus-node-exporter) reading a textfile
# folder that tolvimark-textfile filled as the cron example does, with two
# selections of one profile (Slct=All and Slct=Z2, each in its own file) and
# one profile whose sensor cannot be started: every document's series are
# exported, node_exporter reports no scrape error and logs no collision, and
# the stale-document rule's file pattern matches each file. Exit status 77 (a
# skip for ctest) when node_exporter or curl is not installed.
#
# Then the real Prometheus scrapes it with the shipped prometheus.yml and
# tolvimark.rules.yml (at 1 s intervals): a CPU in STOP gives one alert, a
# value in its warning range one warning alert, the sensor that could not
# start PlcUnreachable, a stale file PlcDocumentStale, and nothing else, as
# its HTTP API lists the alerts (pending or firing; the rules' `for` is
# promtool's to test).
#
# The simulators listen at 127.0.0.190 and 127.0.0.193, port 1102,
# node_exporter at 127.0.0.191, port 19100, Prometheus at 127.0.0.192, port
# 19090 (not their own ports, on which their daemons may listen on every
# address).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <examples> <tolvimark-prom> <tolvimark-sim>" >&2; exit 2; }
examples=$(realpath -- "$1") prom_exe=$(realpath -- "$2") sim_exe=$(realpath -- "$3")
plc=127.0.0.190 exporter=127.0.0.191:19100 prometheus=127.0.0.192:19090 stopped=127.0.0.193

fail() { echo "FAIL (node_exporter): $*" >&2; exit 1; }
for tool in prometheus-node-exporter:prometheus-node-exporter prometheus:prometheus curl:curl python3:python3; do
  command -v "${tool%%:*}" >/dev/null 2>&1 && continue
  echo "SKIP (node_exporter): ${tool%%:*} is not installed (Debian package ${tool#*:}, which tools/install-deps.sh installs)"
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

# The simulator with examples/Line3.counters, and Line3.prf pointing to it.
mkdir "$tmp/profiles" "$tmp/textfile"
sed -e "s/^IP-Addr....: .*/IP-Addr....: $plc\r\nSPS-Port...: 1102\r/" "$examples/Line3.prf" >"$tmp/profiles/Line3.prf"
start_sim "$sim_exe" "$tmp/sim.out" "$plc:1102" --address "$plc" --port 1102 --counters "$examples/Line3.counters" \
  --lifetime-s 120 || fail "the simulator did not start: '$sim_line'"

# A second PLC, its CPU in STOP, for a profile with ranges: CPU.State with
# Crit=1:1 as the README recommends, and a counter in its warning range.
start_sim "$sim_exe" "$tmp/stopped.out" "$stopped:1102" --address "$stopped" --port 1102 \
  --counters "$examples/Line3.counters" --state stop --lifetime-s 120 ||
  fail "the second simulator did not start: '$sim_line'"
printf 'IP-Addr....: %s\r\nSPS-Port...: 1102\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n* Z1:Pieces;pcs;Warn=~:100\r\n* CPU.State:CPU;Crit=1:1\r\n' \
  "$stopped" >"$tmp/profiles/Press.prf"

# The documents as the cron lines write them: one file per profile and selection.
textfile=$examples/monitors/prometheus/tolvimark-textfile
folder=$tmp/textfile
TOLVIMARK_PROM=$prom_exe sh "$textfile" "$folder/tolvimark-Line3.prom" "$tmp/profiles/Line3.prf" Slct=All ||
  fail "tolvimark-textfile failed for Slct=All"
TOLVIMARK_PROM=$prom_exe sh "$textfile" "$folder/tolvimark-Line3-Z2.prom" "$tmp/profiles/Line3.prf" Slct=Z2 ||
  fail "tolvimark-textfile failed for Slct=Z2"
rc=0
TOLVIMARK_PROM=$tmp/missing/tolvimark-prom sh "$textfile" "$folder/tolvimark-Oven.prom" "$tmp/profiles/Oven.prf" Slct=All ||
  rc=$?
[ "$rc" = 127 ] || fail "tolvimark-textfile exited $rc without its sensor, not 127"
TOLVIMARK_PROM=$prom_exe sh "$textfile" "$folder/tolvimark-Press.prom" "$tmp/profiles/Press.prf" Slct=All ||
  fail "tolvimark-textfile failed for Press.prf"
# A document the timer stopped renewing ten minutes ago.
sed 's#/Line3.prf"#/Old.prf"#' "$folder/tolvimark-Line3.prom" >"$folder/tolvimark-Old.prom"
touch -d '-10 min' "$folder/tolvimark-Old.prom"

prometheus-node-exporter --web.listen-address="$exporter" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$folder" 2>"$tmp/exporter.log" &
pids+=($!)
metrics=""
for _ in $(seq 1 100); do
  metrics=$(curl -fsS "http://$exporter/metrics" 2>/dev/null) && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "node_exporter ended:"$'\n'"$(cat "$tmp/exporter.log")"
  sleep 0.1
done
[ -n "$metrics" ] || fail "node_exporter did not answer at $exporter:"$'\n'"$(cat "$tmp/exporter.log")"
# A second scrape: node_exporter logs a collision on every scrape that meets one.
metrics=$(curl -fsS "http://$exporter/metrics") || fail "the second scrape failed"

printf '%s\n' "$metrics" >"$tmp/metrics"
python3 - "$tmp/profiles" "$tmp/metrics" "$tmp/exporter.log" <<'EOF' || exit 1
import re, sys

profiles, scraped, log = sys.argv[1:4]
with open(scraped, encoding="utf-8") as f:
    metrics = f.read()
failures = []

def sample(name, labels):
    """The value of the sample name{labels}, labels in any order; None when missing."""
    for line in metrics.splitlines():
        match = re.fullmatch(r'([a-z_]+)(?:\{(.*)\})? (\S+)', line)
        if not match or match.group(1) != name:
            continue
        found = dict(re.findall(r'([a-z_]+)="((?:[^"\\]|\\.)*)"', match.group(2) or ""))
        if all(found.get(k) == v for k, v in labels.items()):
            return match.group(3)
    return None

def expect(name, labels, value):
    got = sample(name, labels)
    if got != value:
        failures.append(f"{name}{labels}: {got!r}, not {value!r}")

line3 = f"{profiles}/Line3.prf"
for select in ("All", "Z2"):
    expect("tolvimark_up", {"profile": line3, "select": select}, "1")
    expect("tolvimark_errors", {"profile": line3, "select": select}, "0")
    expect("tolvimark_description_info", {"profile": line3, "select": select}, "1")
expect("tolvimark_value", {"profile": line3, "select": "All", "channel": "Z1:Pieces"}, "322")
expect("tolvimark_value", {"profile": line3, "select": "Z2", "channel": "Z2:Rejects"}, "23")
expect("tolvimark_value", {"profile": line3, "select": "All", "channel": "Z2:Rejects"}, "23")
# The sensor that could not be started: its profile is not reached.
expect("tolvimark_up", {"profile": f"{profiles}/Oven.prf", "select": "All"}, "0")
expect("node_textfile_scrape_error", {}, "0")

# The stale-document rule's pattern, anchored as Prometheus anchors it, matches
# the modification time of every file the set-up wrote.
pattern = re.compile(r".*/tolvimark-[^/]*[.]prom")
files = re.findall(r'^node_textfile_mtime_seconds\{file="([^"]*)"\}', metrics, re.M)
for name in ("tolvimark-Line3.prom", "tolvimark-Line3-Z2.prom", "tolvimark-Oven.prom"):
    matching = [f for f in files if f.endswith("/" + name) or f == name]
    if len(matching) != 1 or not pattern.fullmatch(matching[0]):
        failures.append(f"node_textfile_mtime_seconds of {name}: {matching} (pattern {pattern.pattern})")

with open(log, encoding="utf-8", errors="replace") as f:
    logged = f.read()
if "collected before with the same name and label values" in logged:
    failures.append("node_exporter logged a collision:\n" + logged)
if failures:
    sys.exit("FAIL (node_exporter): " + "\n".join(failures) + "\n\nscraped:\n" + metrics)
EOF
# The real Prometheus with the shipped configuration, only faster and
# pointed at this node_exporter.
mkdir "$tmp/prometheus"
sed -e 's/scrape_interval: 1m/scrape_interval: 1s\n  evaluation_interval: 1s/' -e "s/localhost:9100/$exporter/" \
  -e "s#- tolvimark.rules.yml#- $examples/monitors/prometheus/tolvimark.rules.yml#" \
  "$examples/monitors/prometheus/prometheus.yml" >"$tmp/prometheus/prometheus.yml"
grep -q "evaluation_interval: 1s" "$tmp/prometheus/prometheus.yml" || fail "prometheus.yml has no scrape_interval: 1m to shorten"
prometheus --config.file="$tmp/prometheus/prometheus.yml" --storage.tsdb.path="$tmp/prometheus/data" \
  --web.listen-address="$prometheus" 2>"$tmp/prometheus.log" &
pids+=($!)
python3 - "$prometheus" "$tmp/profiles" "$folder" <<'EOF' || { cat "$tmp/prometheus.log" >&2; exit 1; }
import json, sys, time, urllib.request

address, profiles, folder = sys.argv[1:4]
expected = {
    ("PlcCpuNotInRun", "critical", f"{profiles}/Press.prf", "CPU.State:CPU"),
    ("PlcValueWarning", "warning", f"{profiles}/Press.prf", "Z1:Pieces"),
    ("PlcUnreachable", "critical", f"{profiles}/Oven.prf", None),
    ("PlcDocumentStale", "critical", None, f"{folder}/tolvimark-Old.prom"),
}

def alerts():
    try:
        with urllib.request.urlopen(f"http://{address}/api/v1/alerts", timeout=2) as reply:
            found = json.load(reply)["data"]["alerts"]
    except OSError:
        return None
    return {(a["labels"]["alertname"], a["labels"].get("severity"), a["labels"].get("profile"),
             a["labels"].get("channel", a["labels"].get("file"))) for a in found}

# Until every expected alert is there, then three evaluations more, in which
# nothing else may turn up.
deadline = time.monotonic() + 60
got = None
while time.monotonic() < deadline:
    got = alerts()
    if got is not None and expected <= got:
        time.sleep(3)
        got = alerts()
        break
    time.sleep(0.5)
if got != expected:
    sys.exit(f"FAIL (prometheus): alerts\n  {sorted(got or [], key=str)}\nnot\n  {sorted(expected, key=str)}")
EOF

echo "(node_exporter, prometheus): two selections of one profile and a sensor that could not start, every series exported; one alert per cause"
