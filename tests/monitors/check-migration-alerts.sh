#!/usr/bin/env bash
# check-migration-alerts.sh <examples> <tolvimark-exporter> <tolvimark-prom> <tolvimark-sim>
# -- the real Prometheus halfway through a move from the textfile collector to
# the exporter, as the README's "From the textfile collector to the
# exporter" sets it up: the textfile example's prometheus.yml with the
# exporter example's jobs and rule file added, so both rule files are
# loaded. Four PLCs are still read through tolvimark-textfile and the real
# node_exporter, four already through the real tolvimark-exporter; on each
# side one is not reached, one has its CPU in STOP (its CPU.State line with
# Crit=1:1, as the README recommends), one has a value in its critical range
# and one a value in its warning range. Prometheus's alerts API then lists
# exactly one firing alert per PLC, from its side's file, and nothing else.
# The rule files are the shipped ones with every `for` cut to 1 s, and
# Prometheus evaluates every second, so that alerts fire within seconds.
# Exit status 77 (a skip for ctest) when Prometheus, node_exporter, curl or
# python3 is not installed.
#
# The exporter listens at 127.0.1.247, port 9753, node_exporter there on
# port 19100, Prometheus on port 19090 (not their own ports, on which their
# daemons may listen on every address); the simulators of the exporter's
# side at 127.0.1.248 (RUN) and 127.0.1.249 (STOP), of the textfile's side
# at 127.0.1.250 (RUN) and 127.0.1.251 (STOP), all on port 102; nothing
# listens at 127.0.1.252 and 127.0.1.253, the PLCs not reached: run it as
# root or through tools/as-plc-host.sh.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 <examples> <tolvimark-exporter> <tolvimark-prom> <tolvimark-sim>" >&2; exit 2; }
examples=$(realpath -- "$1") exporter_exe=$(realpath -- "$2") prom_exe=$(realpath -- "$3") sim_exe=$(realpath -- "$4")
exporter=127.0.1.247:9753 node=127.0.1.247:19100 prometheus=127.0.1.247:19090
moved_run=127.0.1.248 moved_stop=127.0.1.249 old_run=127.0.1.250 old_stop=127.0.1.251
moved_gone=127.0.1.252 old_gone=127.0.1.253
setup=$examples/monitors/prometheus

fail() { echo "FAIL (migration, prometheus): $*" >&2; exit 1; }
for tool in prometheus:prometheus prometheus-node-exporter:prometheus-node-exporter curl:curl python3:python3; do
  command -v "${tool%%:*}" >/dev/null 2>&1 && continue
  echo "SKIP (migration, prometheus): ${tool%%:*} is not installed (Debian package ${tool#*:}, which tools/install-deps.sh installs)"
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

# wait_for <url> <what> <pid>: until the URL answers, while the process lives.
wait_for() {
  for _ in $(seq 1 100); do
    curl -fsS "$1" >/dev/null 2>&1 && return
    kill -0 "$3" 2>/dev/null || fail "$2 ended"
    sleep 0.1
  done
  fail "$2 does not answer at $1"
}

# The simulated PLCs, each with examples/Line3.counters (Z1 holds 322).
# sim <address> <state>
sim() {
  start_sim "$sim_exe" "$tmp/sim-$1" "$1:102" --address "$1" --counters "$examples/Line3.counters" --state "$2" \
    --lifetime-s 120 || fail "the simulator at $1 did not start: '$sim_line'"
}
sim "$moved_run" run
sim "$moved_stop" stop
sim "$old_run" run
sim "$old_stop" stop

# The profiles of one cause each, the same on both sides but for the PLC's
# address (which the exporter's probes take from their target).
# profile <folder> <module> <address> <range of Z1>
profile() {
  mkdir -p "$1"
  printf 'IP-Addr....: %s\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n* Z1:Pieces;pcs%s\r\n* CPU.State:CPU;Crit=1:1\r\n' \
    "$3" "$4" >"$1/$2.prf"
}
profiles() {
  profile "$1" Gone "$2" ""
  profile "$1" Stop "$3" ""
  profile "$1" Crit "$4" ";Crit=~:100"
  profile "$1" Warn "$4" ";Warn=~:100"
}
profiles "$tmp/moved" "$moved_gone" "$moved_stop" "$moved_run"
profiles "$tmp/old" "$old_gone" "$old_stop" "$old_run"

# The PLCs not yet moved: a document each, as the cron example writes them.
mkdir "$tmp/textfile"
for module in Gone Stop Crit Warn; do
  TOLVIMARK_PROM=$prom_exe sh "$setup/tolvimark-textfile" "$tmp/textfile/tolvimark-$module.prom" \
    "$tmp/old/$module.prf" Slct=All || fail "tolvimark-textfile failed for $module.prf"
done
prometheus-node-exporter --web.listen-address="$node" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$tmp/textfile" 2>"$tmp/node.log" &
pids+=($!)
wait_for "http://$node/metrics" node_exporter "${pids[-1]}"

# The PLCs moved: the exporter, its profiles and its targets in the
# example's form.
"$exporter_exe" --config.profiles="$tmp/moved" --web.listen-address="$exporter" 2>"$tmp/exporter.log" &
pids+=($!)
wait_for "http://$exporter/-/healthy" "the exporter" "${pids[-1]}"
mkdir "$tmp/prometheus"
for target in "$moved_gone Gone" "$moved_stop Stop" "$moved_run Crit" "$moved_run Warn"; do
  read -r address module <<<"$target"
  printf -- '- targets: ["%s"]\n  labels:\n    module: %s\n' "$address" "$module"
done >"$tmp/prometheus/targets.yml"

# Step 2 of the migration: the textfile example's prometheus.yml, its rule
# file and the exporter example's under rule_files, its node job and the
# exporter example's jobs under scrape_configs. Then faster (a probe of a
# PLC not reached takes 2 s, well within a scrape timeout of 4 s less
# the exporter's offset) and pointed at these processes and files.
rules=$tmp/prometheus/rules
mkdir "$rules"
for file in tolvimark.rules.yml exporter/tolvimark-exporter.rules.yml; do
  sed -E 's/^( *for: ).*/\11s/' "$setup/$file" >"$rules/$(basename "$file")"
  [ "$(grep -c '^ *for: 1s$' "$rules/$(basename "$file")")" = "$(grep -c '^ *for: ' "$setup/$file")" ] ||
    fail "$file: not every for became 1s"
done
{
  sed -n '1,/^scrape_configs:/p' "$setup/prometheus.yml" |
    sed "s#^\( *\)- tolvimark.rules.yml\$#\1- tolvimark.rules.yml\n\1- tolvimark-exporter.rules.yml#"
  sed -n '/^scrape_configs:/,$p' "$setup/prometheus.yml" | tail -n +2
  echo
  sed -n '/^scrape_configs:/,$p' "$setup/exporter/prometheus.yml" | tail -n +2
} | sed -e 's/scrape_interval: 1m/scrape_interval: 4s\n  evaluation_interval: 1s/' -e 's/scrape_timeout: 10s/scrape_timeout: 4s/' \
      -e "s/localhost:9100/$node/" -e "s/127[.]0[.]0[.]1:9753/$exporter/g" \
      -e "s#- targets.yml#- $tmp/prometheus/targets.yml#" -e "s#- \(tolvimark[a-z-]*.rules.yml\)#- $rules/\1#" \
      >"$tmp/prometheus/prometheus.yml"
for changed in "evaluation_interval: 1s" "scrape_timeout: 4s" "job_name: node" "targets: \[\"$node\"\]" "job_name: tolvimark" \
               "replacement: $exporter" "targets: \[\"$exporter\"\]" "$tmp/prometheus/targets.yml" \
               "- $rules/tolvimark.rules.yml" "- $rules/tolvimark-exporter.rules.yml"; do
  grep -q -- "$changed" "$tmp/prometheus/prometheus.yml" || fail "prometheus.yml: nothing became '$changed'"
done
out=$(promtool check config "$tmp/prometheus/prometheus.yml" 2>&1) || fail "promtool check config failed:"$'\n'"$out"

prometheus --config.file="$tmp/prometheus/prometheus.yml" --storage.tsdb.path="$tmp/prometheus/data" \
  --web.listen-address="$prometheus" 2>"$tmp/prometheus.log" &
pids+=($!)
python3 - "$prometheus" "$tmp/old" "$moved_gone" "$moved_stop" "$moved_run" <<'EOF' || { tail -n 20 "$tmp"/*.log >&2; exit 1; }
import json, sys, time, urllib.request

address, old, gone, stop, run = sys.argv[1:6]
# One firing alert per PLC: the rule group (the file) it comes from, its
# name, severity, job, the PLC (the document's profile, or the probe's
# instance and module) and channel.
textfile, moved = "tolvimark", "tolvimark-exporter"
expected = sorted([
    (textfile, "PlcUnreachable", "critical", "node", f"{old}/Gone.prf", None),
    (textfile, "PlcCpuNotInRun", "critical", "node", f"{old}/Stop.prf", "CPU.State:CPU"),
    (textfile, "PlcValueCritical", "critical", "node", f"{old}/Crit.prf", "Z1:Pieces"),
    (textfile, "PlcValueWarning", "warning", "node", f"{old}/Warn.prf", "Z1:Pieces"),
    (moved, "PlcDown", "critical", "tolvimark", f"{gone} Gone", None),
    (moved, "PlcCpuNotInRun", "critical", "tolvimark", f"{stop} Stop", "CPU.State:CPU"),
    (moved, "PlcValueCritical", "critical", "tolvimark", f"{run} Crit", "Z1:Pieces"),
    (moved, "PlcValueWarning", "warning", "tolvimark", f"{run} Warn", "Z1:Pieces"),
], key=str)

def alerts():
    """Every alert of every rule as (its key, its state), each as often as
    listed; None while Prometheus does not answer."""
    try:
        with urllib.request.urlopen(f"http://{address}/api/v1/rules?type=alert", timeout=2) as reply:
            groups = json.load(reply)["data"]["groups"]
    except OSError:
        return None
    listed = []
    for group in groups:
        for rule in group["rules"]:
            for a in rule["alerts"]:
                labels = a["labels"]
                plc = labels.get("profile") or f'{labels.get("instance")} {labels.get("module")}'
                key = (group["name"], labels["alertname"], labels.get("severity"), labels.get("job"), plc,
                       labels.get("channel"))
                listed.append((key, a["state"]))
    return sorted(listed, key=str)

def firing(listed):
    return sorted((key for key, state in listed if state == "firing"), key=str)

# Until every expected alert fires, then three evaluations more, in which
# nothing else may turn up, pending or firing, and none twice.
deadline = time.monotonic() + 60
got = None
while time.monotonic() < deadline:
    got = alerts()
    if got is not None and set(expected) <= set(firing(got)):
        time.sleep(3)
        got = alerts()
        break
    time.sleep(0.5)
if got is None or [key for key, _ in got] != expected or firing(got) != expected:
    sys.exit("FAIL (migration, prometheus): alerts\n  " + "\n  ".join(map(str, got or []))
             + "\nnot, each firing once,\n  " + "\n  ".join(map(str, expected)))
EOF

echo "(migration, prometheus): both rule files loaded, four PLCs on each side: one firing alert per cause, from its own side's rules"
