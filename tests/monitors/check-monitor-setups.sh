#!/usr/bin/env bash
# check-monitor-setups.sh <monitor> <examples> <tolvimark-nagios> <tolvimark-prom> <tolvimark-json> <tolvimark-sim>
# -- checks the set-up files of one monitor in <examples>/monitors with that
# monitor's own validator: nagios (nagios4 -v inside Debian's nagios.cfg),
# icinga2 (icinga2 daemon -C), prometheus (tolvimark-textfile, the cron line,
# promtool check config, the rules' unit tests with promtool test rules, and
# the same for the exporter's set-up in prometheus/exporter), zabbix (zabbix_agentd -t), telegraf (the TOML and
# its command). The files name the executables where the Debian package puts
# them (/usr/bin, the plugin link /usr/lib/nagios/plugins/check_tolvimark);
# those paths and /etc/tolvimark stand for the built executables and a profile
# folder in a temporary directory. Exit status 77 (a skip for ctest) when the
# validator is not installed.
#
# The runs that read the PLC use the simulator at 127.0.0.194 (zabbix),
# 127.0.0.195 (prometheus) and 127.0.0.196 (telegraf), port 1102.
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: $0 <monitor> <examples> <tolvimark-nagios> <tolvimark-prom> <tolvimark-json> <tolvimark-sim>" >&2; exit 2; }
monitor=$1
# Absolute paths: the runs below start from /.
examples=$(realpath -- "$2") nagios_exe=$(realpath -- "$3") prom_exe=$(realpath -- "$4")
json_exe=$(realpath -- "$5") sim_exe=$(realpath -- "$6")
setups=$examples/monitors
# The validators live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin

tmp=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL ($monitor): $*" >&2; exit 1; }
# need <command> <Debian package>: skips the test when the validator is missing.
need() {
  command -v "$1" >/dev/null 2>&1 && return
  echo "SKIP ($monitor): $1 is not installed (Debian package $2, which tools/install-deps.sh installs)"
  exit 77
}
# contains <text> <expected> <what>
contains() { [[ $1 == *"$2"* ]] || fail "$3: expected '$2' in:"$'\n'"$1"; }

# Where the Debian package installs the plugin link.
plugin=/usr/lib/nagios/plugins/check_tolvimark

# The set-up file as it would run here: the installed paths become the built
# executables and the temporary profile folder; the script tolvimark-textfile,
# which the files have the user copy to /usr/local/bin, its copy here.
localized() {
  sed -e "s#$plugin#$nagios_exe#g" -e "s#/usr/bin/tolvimark-prom#$prom_exe#g" \
      -e "s#/usr/bin/tolvimark-json#$json_exe#g" -e "s#/usr/local/bin/tolvimark-textfile#$tmp/tolvimark-textfile#g" \
      -e "s#/etc/tolvimark/#$tmp/profiles/#g" "$1"
}

# start_plc <address>: the simulator with examples/Line3.counters, and
# profiles/Line3.prf (examples/Line3.prf) pointing to it.
start_plc() {
  mkdir -p "$tmp/profiles"
  sed -e "s/^IP-Addr....: .*/IP-Addr....: $1\r\nSPS-Port...: 1102\r/" "$examples/Line3.prf" >"$tmp/profiles/Line3.prf"
  mkfifo "$tmp/sim.out"
  "$sim_exe" --address "$1" --port 1102 --counters "$examples/Line3.counters" --lifetime-s 120 >"$tmp/sim.out" &
  sim_pid=$!
  local line=""
  read -r line <"$tmp/sim.out" || true
  [[ $line == "tolvimark-sim listening on $1:1102" ]] || fail "the simulator did not start: '$line'"
}

# The runs start from /, as the monitors' daemons do: no set-up file may rely
# on the working directory.
cd /

check_nagios() {
  need nagios4 nagios4-core
  local main=/etc/nagios4/nagios.cfg
  [ -r "$main" ] || fail "$main is missing (Debian package nagios4-common)"
  # Debian's main configuration as it stands, changed only so that any user can
  # check it: the check result directory and the resource file (readable by
  # root and nagios alone; Debian's holds $USER1$ only) in the temporary
  # directory, and this user and group as those Nagios switches to.
  mkdir "$tmp/checkresults"
  # shellcheck disable=SC2016 # $USER1$ is Nagios' macro
  cat /etc/nagios4/resource.cfg >"$tmp/resource.cfg" 2>/dev/null || echo '$USER1$=/usr/lib/nagios/plugins' >"$tmp/resource.cfg"
  sed -e "s#^resource_file=.*#resource_file=$tmp/resource.cfg#" \
      -e "s#^check_result_path=.*#check_result_path=$tmp/checkresults#" \
      -e "s#^nagios_user=.*#nagios_user=$(id -un)#" -e "s#^nagios_group=.*#nagios_group=$(id -gn)#" \
      "$main" >"$tmp/debian.cfg"
  { cat "$tmp/debian.cfg"; echo "cfg_file=$setups/nagios/tolvimark.cfg"; } >"$tmp/nagios.cfg"

  local out debian
  debian=$(nagios4 -v "$tmp/debian.cfg" 2>&1) || fail "Debian's own configuration does not pass:"$'\n'"$debian"
  out=$(nagios4 -v "$tmp/nagios.cfg" 2>&1) || fail "nagios4 -v failed:"$'\n'"$out"
  contains "$out" "Total Warnings: 0" "nagios4 -v"
  contains "$out" "Total Errors:   0" "nagios4 -v"
  # The file was read: one host, one command and one service more than Debian's own.
  local kind n
  for kind in hosts commands services; do
    n=$(sed -n "s/^[[:space:]]*Checked \([0-9]*\) $kind\.\$/\1/p" <<<"$debian" | head -n 1)
    contains "$out" "Checked $((n + 1)) $kind." "nagios4 -v"
  done
  # The command line as Nagios runs it: $USER1$ as the resource file sets it
  # names the package's plugin link; the missing profile is the plugin's UNKNOWN.
  local user1 line rc=0
  user1=$(sed -n 's/^\$USER1\$=//p' "$tmp/resource.cfg")
  line=$(sed -n 's/^[[:space:]]*command_line[[:space:]]*//p' "$setups/nagios/tolvimark.cfg")
  line=${line//\$USER1\$/$user1}
  [[ $line == "$plugin "* ]] || fail "the command does not run $plugin: $line"
  line=${line//\$ARG1\$/Missing.prf}
  line=${line//\$ARG2\$/All}
  out=$(eval "$(sed -e "s#$plugin#$nagios_exe#g" -e "s#/etc/tolvimark/#$tmp/profiles/#g" <<<"$line")") || rc=$?
  [ "$rc" = 3 ] || fail "the command exited $rc, not 3 (UNKNOWN): $out"
  contains "$out" "UNKNOWN - Error 1006: Profile $tmp/profiles/Missing.prf missing..." "the command's output"
}

check_icinga2() {
  need icinga2 icinga2-bin
  # Icinga switches to its own user unless told to stay this one, and writes the
  # objects it compiled to CacheDir.
  mkdir "$tmp/cache"
  local defines=(-DCacheDir="$tmp/cache" -DRunAsUser="$(id -un)" -DRunAsGroup="$(id -gn)")
  local out
  # On its own, with the template library and plugin commands alone.
  cat >"$tmp/icinga2.conf" <<EOF
const PluginDir = "/usr/lib/nagios/plugins"
include <itl>
include <plugins>
include "$setups/icinga2/tolvimark.conf"
EOF
  out=$(icinga2 daemon -C -c "$tmp/icinga2.conf" "${defines[@]}" -x warning 2>&1) || fail "icinga2 daemon -C failed:"$'\n'"$out"
  # The apply rule gave the sample host its service, checked by the command.
  out=$(icinga2 object list --type Service --name 'line3-plc!plc-values' "${defines[@]}" 2>&1)
  contains "$out" 'check_command = "tolvimark"' "the service line3-plc!plc-values"
  # The command runs the package's plugin link, PluginDir as Debian sets it.
  out=$(icinga2 object list --type CheckCommand --name tolvimark "${defines[@]}" 2>&1)
  contains "$out" "command = [ \"$plugin\" ]" "the CheckCommand tolvimark"
  # Dropped into Debian's configuration next to its conf.d (readable by root and
  # Icinga's user only).
  if [ -r /etc/icinga2/icinga2.conf ]; then
    printf 'include "/etc/icinga2/icinga2.conf"\ninclude "%s"\n' "$setups/icinga2/tolvimark.conf" >"$tmp/debian.conf"
    out=$(icinga2 daemon -C -c "$tmp/debian.conf" "${defines[@]}" -x warning 2>&1) ||
      fail "icinga2 daemon -C with Debian's icinga2.conf failed:"$'\n'"$out"
  else
    echo "($monitor): /etc/icinga2 is not readable by $(id -un): checked without Debian's icinga2.conf"
  fi
}

check_prometheus() {
  need promtool prometheus
  local out
  out=$(promtool check config "$setups/prometheus/prometheus.yml" 2>&1) || fail "promtool check config failed:"$'\n'"$out"
  out=$(promtool check rules "$setups/prometheus/tolvimark.rules.yml" 2>&1) || fail "promtool check rules failed:"$'\n'"$out"
  # The rules' unit tests: a STOP fires one alert, a warning one warning
  # alert, two selections of one profile keep both series, a stale file fires.
  out=$(promtool test rules "$setups/prometheus/tolvimark.rules.test.yml" 2>&1) ||
    fail "promtool test rules failed:"$'\n'"$out"

  # The exporter's set-up: its configuration, its rules and their unit tests
  # (each cause one alert: a PLC down, a CPU in STOP, items failing, a
  # critical and a warning value, the exporter down, a probe refused,
  # timeouts, a failed reload; the textfile's series none), both rule files
  # loaded together as while PLCs move to the exporter (each cause on each
  # side once), and targets whose modules are example profiles.
  # check-exporter-prometheus.sh runs it for real, check-migration-alerts.sh
  # with the textfile set-up beside it.
  local exporter_setup=$setups/prometheus/exporter module
  out=$(promtool check config "$exporter_setup/prometheus.yml" 2>&1) ||
    fail "promtool check config (exporter) failed:"$'\n'"$out"
  out=$(promtool check rules "$exporter_setup/tolvimark-exporter.rules.yml" 2>&1) ||
    fail "promtool check rules (exporter) failed:"$'\n'"$out"
  local tests
  for tests in tolvimark-exporter.rules.test.yml migration.rules.test.yml; do
    out=$(promtool test rules "$exporter_setup/$tests" 2>&1) || fail "promtool test rules $tests failed:"$'\n'"$out"
  done
  # Every alert of both files fires in some unit test: its name with the
  # alerts expected of it.
  local rules name
  for rules in "$setups/prometheus/tolvimark.rules.yml" "$exporter_setup/tolvimark-exporter.rules.yml"; do
    while read -r name; do
      grep -h -A1 "alertname: $name\$" "$setups/prometheus/tolvimark.rules.test.yml" "$exporter_setup"/*.rules.test.yml |
        grep -q "exp_alerts:" || fail "no unit test has $name fire ($rules)"
    done < <(sed -n 's/^ *- alert: *//p' "$rules")
  done
  local modules
  modules=$(sed -n 's/^ *module: \([A-Za-z0-9_.-]*\)$/\1/p; s/^ *module: \[\([A-Za-z0-9_.-]*\)\]$/\1/p' \
    "$exporter_setup/targets.yml" "$exporter_setup/prometheus.yml")
  [ "$(wc -w <<<"$modules")" -ge 3 ] || fail "targets.yml and prometheus.yml name $(wc -w <<<"$modules") modules, not 3"
  for module in $modules; do
    [ -f "$examples/$module.prf" ] || fail "the exporter's set-up names the module $module, and examples/ has no $module.prf"
  done

  # tolvimark-textfile against a stand-in that writes a document and exits
  # with the status it is given.
  cp "$setups/prometheus/tolvimark-textfile" "$tmp/tolvimark-textfile"
  cat >"$tmp/fake-prom" <<'EOF'
#!/bin/sh
echo "tolvimark_up{profile=\"$1\"} $2"
exit "$2"
EOF
  chmod +x "$tmp/fake-prom"
  mkdir "$tmp/textfile"
  local target=$tmp/textfile/tolvimark-Line3.prom status expected
  for status in 1 0 1; do
    # A reader that has the old file open keeps reading it whole: the new one
    # comes by rename, not by writing over it.
    expected=""
    if [ -e "$target" ]; then
      exec 3<"$target"
      expected=$(cat "$target")
    fi
    local rc=0
    TOLVIMARK_PROM=$tmp/fake-prom sh "$tmp/tolvimark-textfile" "$target" Line3.prf "$status" || rc=$?
    [ "$rc" = "$status" ] || fail "tolvimark-textfile exited $rc after a run that exited $status"
    [ "$(cat "$target")" = "tolvimark_up{profile=\"Line3.prf\"} $status" ] || fail "$target after exit $status: $(cat "$target")"
    [ "$(stat -c %a "$target")" = 644 ] || fail "$target is not readable to all: $(stat -c %a "$target")"
    [ "$(ls -A "$tmp/textfile")" = tolvimark-Line3.prom ] || fail "left in the textfile directory: $(ls -A "$tmp/textfile")"
    if [ -n "$expected" ]; then
      [ "$(cat <&3)" = "$expected" ] || fail "the previous document changed under a reader"
      exec 3<&-
    fi
  done

  # A sensor that is not there, cannot be run, or writes nothing: never an
  # empty file, but the script's own document with tolvimark_up 0 for the
  # profile and selection and the reason, and a failing exit status.
  printf '#!/bin/sh\nexit 0\n' >"$tmp/silent-prom"
  chmod +x "$tmp/silent-prom"
  touch "$tmp/plain-file"
  local row sensor want reason
  for row in "$tmp/missing|127|not found" "$tmp/plain-file|126|cannot be run" \
             "$tmp/silent-prom|1|wrote no document (exit status 0)"; do
    IFS='|' read -r sensor want reason <<<"$row"
    local rc=0
    TOLVIMARK_PROM=$sensor sh "$tmp/tolvimark-textfile" "$target" 'My "Line3".prf' Slct=Z1,Z2 || rc=$?
    [ "$rc" = "$want" ] || fail "tolvimark-textfile exited $rc with $sensor, not $want"
    out=$(cat "$target")
    contains "$out" 'tolvimark_up{profile="My \"Line3\".prf",select="Z1"} 0' "the document without $sensor"
    contains "$out" 'tolvimark_error_info{profile="My \"Line3\".prf",select="Z1",text="tolvimark-textfile: '"$sensor $reason" \
      "the document without $sensor"
    promtool check metrics <"$target" >/dev/null 2>&1 || fail "promtool check metrics refuses the document without $sensor"
    [ "$(ls -A "$tmp/textfile")" = tolvimark-Line3.prom ] || fail "left in the textfile directory: $(ls -A "$tmp/textfile")"
  done

  # The cron line: every minute, a user, and a command cron passes on as it
  # stands (a % would end it); run with the real sensor against the simulator.
  local line
  line=$(grep -v '^#' "$setups/prometheus/cron.d/tolvimark" | grep .)
  [ "$(wc -l <<<"$line")" = 1 ] || fail "the cron file holds more than one line"
  [[ $line == "* * * * * "* ]] || fail "not every minute: $line"
  [[ $line != *%* ]] || fail "a % in the cron line: $line"
  start_plc 127.0.0.195
  line=$(localized "$setups/prometheus/cron.d/tolvimark" | grep -v '^#' | grep . | sed 's#/var/lib/prometheus/node-exporter/#'"$tmp"'/textfile/#')
  # The script finds tolvimark-prom on PATH, here the build's.
  PATH=$(dirname -- "$prom_exe"):$PATH sh -c "$(cut -d ' ' -f 7- <<<"$line")" || fail "the cron line's command failed: $line"
  out=$(cat "$target")
  contains "$out" "tolvimark_up{profile=\"$tmp/profiles/Line3.prf\",select=\"All\"} 1" "the cron line's document"
  contains "$out" "tolvimark_value{profile=\"$tmp/profiles/Line3.prf\",select=\"All\",channel=\"Z2:Rejects\",unit=\"pcs\"} 23" \
    "the cron line's document"
  promtool check metrics <"$target" >/dev/null 2>&1 || fail "promtool check metrics refuses $target"
}

check_zabbix() {
  need zabbix_agentd zabbix-agent
  localized "$setups/zabbix/tolvimark.conf" >"$tmp/tolvimark.conf"
  # -t runs one item in the foreground as this user, and writes nothing.
  cat >"$tmp/zabbix_agentd.conf" <<EOF
LogType=console
Timeout=10
Include=$tmp/tolvimark.conf
EOF
  local out
  # No such profile: the agent still hands over the whole document.
  out=$(zabbix_agentd -c "$tmp/zabbix_agentd.conf" -t 'tolvimark[Missing.prf,All]' 2>&1) ||
    fail "zabbix_agentd -t failed:"$'\n'"$out"
  contains "$out" '[t|{"ok":false,"state":"unknown","channels":[],"errors":[' "tolvimark[Missing.prf,All]"
  contains "$out" 'Missing.prf missing...' "tolvimark[Missing.prf,All]"
  # The key's two parameters reach the sensor as profile and selection.
  start_plc 127.0.0.194
  out=$(zabbix_agentd -c "$tmp/zabbix_agentd.conf" -t 'tolvimark[Line3.prf,Z2]' 2>&1) ||
    fail "zabbix_agentd -t failed:"$'\n'"$out"
  contains "$out" '[t|{"ok":true,"state":"ok","description":"(SPS) Line 3 press shop: Counter-Values for Slct=Z2","channels":[{"name":"Z2:Rejects","value":23,"unit":"pcs"},{"name":"Z20:Lot","value":215,"unit":"Bcd"}],"errors":[]}]' \
    "tolvimark[Line3.prf,Z2]"
}

check_telegraf() {
  need python3 python3
  # Telegraf itself is no Debian package: the TOML, the settings the document
  # needs, and each command run as Telegraf splits it.
  start_plc 127.0.0.196
  localized "$setups/telegraf/tolvimark.conf" >"$tmp/telegraf.conf"
  python3 - "$setups/telegraf/tolvimark.conf" "$tmp/telegraf.conf" "$tmp/profiles/Line3.prf" <<'EOF'
import shlex, subprocess, sys, tomllib

def fail(text):
    sys.exit(f"FAIL (telegraf): {text}")

with open(sys.argv[1], "rb") as f:
    exec_input = tomllib.load(f)["inputs"]["exec"]
if exec_input[0]["data_format"] != "prometheus":
    fail(f"data_format {exec_input[0]['data_format']!r}")
timeout = exec_input[0]["timeout"]
if not timeout.endswith("s") or int(timeout[:-1]) <= 11:
    fail(f"timeout {timeout!r} is not above the 11 s a run may take")

with open(sys.argv[2], "rb") as f:
    commands = tomllib.load(f)["inputs"]["exec"][0]["commands"]
for command in commands:
    run = subprocess.run(shlex.split(command), capture_output=True, text=True)
    if run.returncode != 0 or run.stderr:
        fail(f"{command}: exit status {run.returncode}, {run.stderr!r}")
    up = f'tolvimark_up{{profile="{sys.argv[3]}",select="All"}} 1\n'
    if up not in run.stdout:
        fail(f"{command}: no {up!r} in:\n{run.stdout}")
EOF
}

case $monitor in
  nagios | icinga2 | prometheus | zabbix | telegraf) "check_$monitor" ;;
  *) echo "unknown monitor '$monitor' (nagios, icinga2, prometheus, zabbix, telegraf)" >&2; exit 2 ;;
esac
echo "($monitor): the set-up files pass"
