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
# The simulator listens at 127.0.0.190, port 1102, node_exporter at
# 127.0.0.191, port 9100.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 <examples> <tolvimark-prom> <tolvimark-sim>" >&2; exit 2; }
examples=$(realpath -- "$1") prom_exe=$(realpath -- "$2") sim_exe=$(realpath -- "$3")
plc=127.0.0.190 exporter=127.0.0.191:9100

fail() { echo "FAIL (node_exporter): $*" >&2; exit 1; }
for tool in prometheus-node-exporter:prometheus-node-exporter curl:curl python3:python3; do
  command -v "${tool%%:*}" >/dev/null 2>&1 && continue
  echo "SKIP (node_exporter): ${tool%%:*} is not installed (Debian package ${tool#*:}, which tools/install-deps.sh installs)"
  exit 77
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]+"${pids[@]}"}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The simulator with examples/Line3.counters, and Line3.prf pointing to it.
mkdir "$tmp/profiles" "$tmp/textfile"
sed -e "s/^IP-Addr....: .*/IP-Addr....: $plc\r\nSPS-Port...: 1102\r/" "$examples/Line3.prf" >"$tmp/profiles/Line3.prf"
mkfifo "$tmp/sim.out"
"$sim_exe" --address "$plc" --port 1102 --counters "$examples/Line3.counters" --lifetime-s 120 >"$tmp/sim.out" &
pids+=($!)
read -r line <"$tmp/sim.out" || true
[[ $line == "tolvimark-sim listening on $plc:1102" ]] || fail "the simulator did not start: '$line'"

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
echo "(node_exporter): two selections of one profile and a sensor that could not start, every series exported"
