#!/usr/bin/env bash
# check-exporter-deb.sh DEB -- tolvimark-exporter installed from the Debian
# package and started the way its unit starts it. As root, with no tolvimark
# package installed, the package is installed with dpkg -i (its dependencies
# must already be there) and purged again at the end: its maintainer scripts
# enable the unit and forget it, the default file is a conffile. Otherwise it
# is unpacked into a temporary folder and run from there.
#
# Where systemd runs, the unit postinst started must be running and survive
# a reload. The probes themselves never go through systemd (seldom PID 1
# where this runs, and its service not in this check's network): the unit's
# ExecStart line, read from the installed unit file, runs with ARGS
# from its EnvironmentFile, as an unprivileged user without new privileges
# (where setpriv can switch to one), only the profile folder and the listen
# address moved to this check's own. A probe of the example Oven1500 profile
# against the package's simulator answers the values the package's
# tolvimark-prom reads from it; the unit's ExecReload line (SIGHUP) brings in a
# second profile, probed at once.
#
# The simulators listen on 127.0.1.32 and 127.0.1.33, port 102, the exporter
# on 127.0.1.31, port 9753 (tests/support/addresses.h): run it as root or
# through tools/as-plc-host.sh.
set -euo pipefail
deb=$(realpath "$1")
exporter_address=127.0.1.31 oven_plc=127.0.1.32 line_plc=127.0.1.33
unit_path=usr/lib/systemd/system/tolvimark-exporter.service
for tool in dpkg-deb curl; do
  command -v "$tool" >/dev/null || { echo "check-exporter-deb: skipped, no $tool (tools/install-deps.sh installs it)"; exit 77; }
done
# shellcheck source=../support/background.sh
. "$(dirname "$0")/../support/background.sh"
work=$(mktemp -d)
installed=0
cleanup() {
  stop_background
  [ "$installed" = 0 ] || dpkg --purge tolvimark >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() { echo "check-exporter-deb: $*"; status=1; }
stop() { echo "check-exporter-deb: $*"; exit 1; }

# Installed, where dpkg may write and no tolvimark of another origin would be
# overwritten; unpacked otherwise.
if [ -w /var/lib/dpkg ] && ! dpkg-query -W -f='${Status}' tolvimark 2>/dev/null | grep -q 'ok installed'; then
  root=""
  installed=1
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || stop "dpkg -i $(basename "$deb") failed:"$'\n'"$(cat "$work/dpkg.log")"
  [ "$(dpkg-query -W -f='${Status}' tolvimark)" = "install ok installed" ] || stop "dpkg -i left tolvimark $(dpkg-query -W -f='${Status}' tolvimark)"
  dpkg-query -W -f='${Conffiles}\n' tolvimark | grep -q '^ /etc/default/tolvimark-exporter [0-9a-f]\{32\}$' ||
    fail "/etc/default/tolvimark-exporter is no conffile of the installed package"
  # postinst enabled the unit as deb-systemd-helper does, with or without a running systemd.
  [ -L /etc/systemd/system/multi-user.target.wants/tolvimark-exporter.service ] ||
    fail "postinst did not enable tolvimark-exporter.service"
  how="installed with dpkg -i"
  # Where systemd runs, postinst started the unit in its sandbox: it must be
  # running, and stay so through a reload. (Its network is not this check's,
  # so the probes below go to a second exporter.)
  if [ -d /run/systemd/system ]; then
    sleep 1
    systemctl is-active --quiet tolvimark-exporter.service ||
      fail "tolvimark-exporter.service is not running after dpkg -i:"$'\n'"$(journalctl -u tolvimark-exporter.service -n 20 --no-pager 2>&1)"
    systemctl reload tolvimark-exporter.service && sleep 1 && systemctl is-active --quiet tolvimark-exporter.service ||
      fail "tolvimark-exporter.service did not survive systemctl reload"
    how+=" and started by systemd"
  fi
else
  root=$work/root
  dpkg-deb -x "$deb" "$root"
  how="unpacked (no dpkg -i: $([ -w /var/lib/dpkg ] && echo "a tolvimark package is installed" || echo "not root"))"
fi
usr=$root/usr
docs=$usr/share/doc/tolvimark/examples
unit=$root/$unit_path
[ -f "$unit" ] || stop "the package has no /$unit_path"

# The unit's lines, as the package installed them.
setting() { sed -n "s/^$1=//p" "$unit"; }
exec_start=$(setting ExecStart) exec_reload=$(setting ExecReload) environment_file=$(setting EnvironmentFile)
[[ $exec_start == /usr/bin/tolvimark-exporter* ]] || stop "ExecStart=$exec_start does not start /usr/bin/tolvimark-exporter"
defaults=$root${environment_file#-}
[ -f "$defaults" ] || stop "the package has no ${environment_file#-} (the unit's EnvironmentFile)"
# The EnvironmentFile as systemd reads it: ARGS="..." without its quotes.
args=$(sed -n 's/^ARGS="\(.*\)"$/\1/p' "$defaults")
[[ " $args " == *" --config.profiles=/etc/tolvimark "* ]] && [[ " $args " == *" --web.listen-address=:9753 "* ]] ||
  stop "${environment_file#-}: ARGS=\"$args\" does not name /etc/tolvimark and :9753"

# The check's own profile folder, readable by the user the exporter runs as,
# with the example profile whose PLC the probe names.
chmod 755 "$work"
mkdir -m 755 "$work/profiles"
cp "$docs/Oven1500.prf" "$work/profiles/Oven1500.prf"
chmod 644 "$work/profiles/Oven1500.prf"

# plc <address> <values file>: the package's simulator.
plc() {
  start_sim "$usr/bin/tolvimark-sim" "$work/sim-$1" "$1:102" --address "$1" --counters "$2" --lifetime-s 120 ||
    stop "the simulator at $1 did not start: '$sim_line'"
}
plc "$oven_plc" "$docs/Oven1500.values"
plc "$line_plc" "$docs/Line3.counters"

# ExecStart as systemd runs it: $ARGS unquoted is split at blanks. Only the
# profile folder and the listen address are this check's.
args=${args/--config.profiles=\/etc\/tolvimark/--config.profiles=$work/profiles}
args=${args/--web.listen-address=:9753/--web.listen-address=$exporter_address:9753}
command=${exec_start//\$ARGS/$args}
command=${command/#\/usr\/bin\//$usr/bin/}
# shellcheck disable=SC2206 # split as systemd splits $ARGS
argv=($command)
as_user=()
if [ "$(id -u)" = 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs true 2>/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs)
  how+=", run as uid 65534"
else
  how+=", run as $(id -un) (setpriv cannot switch users here)"
fi
"${as_user[@]}" "${argv[@]}" 2>"$work/exporter.log" &
exporter_pid=$!
pids+=("$exporter_pid")
url=http://$exporter_address:9753
for _ in $(seq 1 100); do
  curl -fsS "$url/-/healthy" >/dev/null 2>&1 && break
  kill -0 "$exporter_pid" 2>/dev/null || stop "the exporter ended:"$'\n'"$(cat "$work/exporter.log")"
  sleep 0.1
done
curl -fsS "$url/-/healthy" >/dev/null 2>&1 || stop "the exporter does not answer at $url:"$'\n'"$(cat "$work/exporter.log")"

# probe <module> <target>: the probe's document in $work/<module>.probe; fails on any status but 200.
probe() {
  local code
  code=$(curl -sS -o "$work/$1.probe" -w '%{http_code}' "$url/probe?module=$1&target=$2") || code=none
  [ "$code" = 200 ] || { fail "/probe?module=$1&target=$2 answered $code: $(head -c 300 "$work/$1.probe" 2>/dev/null)"; return 1; }
}

# The values the package's own sensor reads from the same PLC, the profile
# label left out as the exporter leaves it out.
sed "s/^IP-Addr....: .*/IP-Addr....: $oven_plc\r/" "$docs/Oven1500.prf" >"$work/Oven1500-sensor.prf"
"$usr/bin/tolvimark-prom" "$work/Oven1500-sensor.prf" Slct=All |
  grep '^tolvimark_value{' | sed 's/profile="[^"]*",//' >"$work/sensor.values"
[ "$(wc -l <"$work/sensor.values")" -ge 10 ] || stop "the package's tolvimark-prom read $(wc -l <"$work/sensor.values") values from the simulator"
if probe Oven1500 "$oven_plc"; then
  grep -qxF 'tolvimark_up{select="All"} 1' "$work/Oven1500.probe" || fail "the probe of Oven1500 has no tolvimark_up{select=\"All\"} 1"
  grep -qxF 'tolvimark_value{select="All",channel="DB10.DBD0:Oven temperature",unit="degC"} 181.5' "$work/Oven1500.probe" ||
    fail "the probe of Oven1500 has not the oven's temperature, 181.5"
  grep '^tolvimark_value{' "$work/Oven1500.probe" >"$work/probe.values" || true
  # The same channels with the same values; the batch's end, a DTL, is an
  # age that grows with the clock between the two reads: its series alone.
  clock_channel='channel="DB10.DBB60:Batch end"'
  cmp -s <(sed "/$clock_channel/s/} .*/}/" "$work/sensor.values") <(sed "/$clock_channel/s/} .*/}/" "$work/probe.values") ||
    fail "the probe's values are not the sensor's:"$'\n'"$(diff "$work/sensor.values" "$work/probe.values")"
  grep -q '^tolvimark_probe_duration_seconds [0-9.e+-]*$' "$work/Oven1500.probe" || fail "the probe has no tolvimark_probe_duration_seconds"
fi

# The unit's ExecReload with the exporter's pid: the profile added since is
# served, without a restart.
cp "$docs/Line3.prf" "$work/profiles/Line3.prf"
chmod 644 "$work/profiles/Line3.prf"
[ "$exec_reload" = '/bin/kill -HUP $MAINPID' ] || fail "ExecReload=$exec_reload is not /bin/kill -HUP \$MAINPID"
# The user the exporter runs as is the one systemd runs ExecReload as.
"${as_user[@]}" sh -c "${exec_reload//\$MAINPID/$exporter_pid}" || fail "ExecReload failed"
reloaded=0
for _ in $(seq 1 50); do
  if curl -fsS "$url/metrics" 2>/dev/null | grep -qx 'tolvimark_exporter_modules 2'; then reloaded=1; break; fi
  sleep 0.1
done
[ "$reloaded" = 1 ] || fail "after ExecReload the exporter does not serve 2 modules:"$'\n'"$(cat "$work/exporter.log")"
if [ "$reloaded" = 1 ] && probe Line3 "$line_plc"; then
  grep -qxF 'tolvimark_value{select="All",channel="Z1:Pieces",unit="pcs"} 322' "$work/Line3.probe" ||
    fail "the probe of Line3 after the reload has not Z1:Pieces 322:"$'\n'"$(cat "$work/Line3.probe")"
fi
kill -0 "$exporter_pid" 2>/dev/null || fail "the exporter ended after ExecReload:"$'\n'"$(cat "$work/exporter.log")"

# Purged, the package leaves nothing of the unit behind.
if [ "$installed" = 1 ]; then
  kill "$exporter_pid" 2>/dev/null || true
  dpkg --purge tolvimark >"$work/dpkg.log" 2>&1 || fail "dpkg --purge tolvimark failed:"$'\n'"$(cat "$work/dpkg.log")"
  installed=0
  for gone in /etc/default/tolvimark-exporter "/$unit_path" /usr/bin/tolvimark-exporter \
              /etc/systemd/system/multi-user.target.wants/tolvimark-exporter.service; do
    [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is left after dpkg --purge"
  done
fi

[ "$status" = 0 ] && echo "check-exporter-deb: tolvimark-exporter $how, started by its unit's ExecStart with its ARGS:" \
  "the probe answers the $(wc -l <"$work/sensor.values") values tolvimark-prom reads, ExecReload brings in a second profile"
exit $status
