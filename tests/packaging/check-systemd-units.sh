#!/usr/bin/env bash
# check-systemd-units.sh UNIT_DIR BIN_DIR MAN_DIR EXAMPLES_DIR PACKAGE_DIR --
# the units of examples/systemd pass `systemd-analyze verify` without a word
# (their Documentation= pages found in MAN_DIR), and the service's command,
# run as systemd runs it, replaces node_exporter's textfile by a rename
# whatever the sensor's exit status. The exporter's unit, which the Debian
# package installs from PACKAGE_DIR (cmake/debian), passes verify as well
# (its ExecStart pointed at BIN_DIR's exporter), holds the settings the
# package's set-up relies on, and `systemd-analyze security` rates its
# exposure 2.0 or below. The simulator listens on 127.0.0.241, port 102: run
# it as root or through tools/as-plc-host.sh. Exit status 77 (skipped) without
# systemd-analyze.
set -euo pipefail
units=$(realpath "$1") bin=$(realpath "$2") man_dir=$(realpath "$3") examples=$(realpath "$4")
package=$(realpath "$5")
command -v systemd-analyze >/dev/null || { echo "skipped: no systemd-analyze (Debian: systemd)"; exit 77; }
work=$(mktemp -d)
trap 'kill "${sim:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
service=tolvimark-textfile@.service
status=0
fail() { echo "$*"; status=1; }

# verify calls man for each Documentation= page: a man tree of the built pages
# (without them, verify leaves the pages out).
mkdir -p "$work/man/man1" "$work/man/man5"
man_check=--man=yes
for page in "$man_dir"/*.[15]; do
  if [ -e "$page" ]; then ln -s "$page" "$work/man/man${page##*.}/"; else man_check=--man=no; fi
done
[ "$man_check" = --man=yes ] || echo "no man pages built (scdoc not found): Documentation= not checked"
out=$(cd "$units" && MANPATH=$work/man systemd-analyze verify $man_check "./$service" ./tolvimark-textfile@.timer 2>&1) ||
  fail "systemd-analyze verify failed"
# It only warns about unknown keys and bad values: every word it says is a fault.
[ -z "$out" ] || fail "systemd-analyze verify: $out"

# The service with the package's folders moved into the sandbox: the
# executables of BIN_DIR first on its PATH, the profiles in etc/, the textfile
# folder textfile/.
mkdir -p "$work/etc" "$work/textfile"
grep -qx 'Environment=PATH=/usr/bin:/usr/local/bin:/bin' "$units/$service" ||
  fail "$service: tolvimark-prom is not looked up in /usr/bin (the package), then /usr/local/bin (cmake --install)"
# The script tolvimark-textfile, which the unit has the user copy to
# /usr/local/bin, is the examples' own.
sed -e "s#^Environment=PATH=#Environment=PATH=$bin:#" -e "s#/etc/tolvimark#$work/etc#g" \
    -e "s#/var/lib/prometheus/node-exporter#$work/textfile#g" \
    -e "s#/usr/local/bin/tolvimark-textfile#$examples/monitors/prometheus/tolvimark-textfile#g" \
    "$units/$service" >"$work/$service"
setting() { sed -n "s/^$1=//p" "$work/$service"; }
[ "$(setting Type)" = oneshot ] || fail "$service: not Type=oneshot"
# As systemd runs the one ExecStart: the instance for %I, $$ as $, in the
# working directory, with the service's environment.
run_instance() {
  local command
  command=$(setting ExecStart | sed -e "s/%[Ii]/$1/g" -e 's/\$\$/$/g')
  (cd "$(setting WorkingDirectory)" && export $(setting Environment) && eval "$command")
}

sed 's/^IP-Addr....: .*/IP-Addr....: 127.0.0.241/' "$examples/Line3.prf" >"$work/etc/Line3.prf"
sed 's/^IP-Addr....: .*/IP-Addr....: 127.0.0.242/' "$examples/Line3.prf" >"$work/etc/NoPlc.prf"
sed 's/^SPS-Rack...: .*/SPS-Rack...: x/' "$work/etc/Line3.prf" >"$work/etc/BadRack.prf"

fifo=$work/listening && mkfifo "$fifo"
"$bin/tolvimark-sim" --address 127.0.0.241 --counters "$examples/Line3.counters" --lifetime-s 60 >"$fifo" &
sim=$!
read -r _ <"$fifo"

# Instance, the service's exit status, then a line its new textfile holds: the
# values; the PLC not there and a profile the sensor stops on (the document
# says so, the sensor exits 0); no sensor to be found (the document is the
# script's own, and the service fails).
cases=(
  'Line3|0|tolvimark_value{profile="Line3.prf",select="All",channel="Z1:Pieces",unit="pcs"} 322'
  'NoPlc|0|tolvimark_up{profile="NoPlc.prf",select="All"} 0'
  'BadRack|0|tolvimark_error_info{profile="BadRack.prf",select="All",text="'"'"'x'"'"' is not a valid integer value"} 1'
  'NoSensor|127|tolvimark_up{profile="NoSensor.prf",select="All"} 0'
)
cp "$work/etc/Line3.prf" "$work/etc/NoSensor.prf"
for case in "${cases[@]}"; do
  instance=${case%%|*} rest=${case#*|}
  want=${rest%%|*} expected=${rest#*|}
  file=$work/textfile/tolvimark-$instance.prom
  echo "stale" >"$file"
  old=$(stat -c %i "$file")
  rc=0
  if [ "$instance" = NoSensor ]; then
    TOLVIMARK_PROM=$work/missing/tolvimark-prom run_instance "$instance" || rc=$?
  else
    run_instance "$instance" || rc=$?
  fi
  [ "$rc" = "$want" ] || fail "$instance: the service's command exited $rc, not $want"
  grep -qxF -- "$expected" "$file" || fail "$instance: no line '$expected' in $(cat "$file")"
  [ "$(stat -c %i "$file")" != "$old" ] || fail "$instance: $file was written in place, not replaced by a rename"
done
left=$(cd "$work/textfile" && ls | grep -v '\.prom$' || true)
[ -z "$left" ] || fail "left in the textfile folder: $left"

# The exporter's unit, as the package installs it.
exporter_unit=tolvimark-exporter.service
# The settings the package, its default file and the README stand on: its
# command line from the default file, reload by SIGHUP, a user of its own,
# the open files its connections need, the profiles read-only, and the
# network alone.
required=(
  'EnvironmentFile=-/etc/default/tolvimark-exporter'
  'ExecStart=/usr/bin/tolvimark-exporter $ARGS'
  'ExecReload=/bin/kill -HUP $MAINPID'
  'Restart=on-failure'
  'DynamicUser=yes'
  'LimitNOFILE=16384'
  'ProtectSystem=strict'
  'ReadOnlyPaths=/etc/tolvimark'
  'RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX'
  'CapabilityBoundingSet='
  'WantedBy=multi-user.target'
)
for line in "${required[@]}"; do
  grep -qxF -- "$line" "$package/$exporter_unit" || fail "$exporter_unit: no line '$line'"
done
# The default file sets ARGS once, to the profiles and port the unit and the
# README name.
grep -qx 'ARGS="--config.profiles=/etc/tolvimark --web.listen-address=:9753"' "$package/tolvimark-exporter.default" &&
  [ "$(grep -c '^ARGS=' "$package/tolvimark-exporter.default")" = 1 ] ||
  fail "tolvimark-exporter.default: not one ARGS=\"--config.profiles=/etc/tolvimark --web.listen-address=:9753\""

# verify checks that ExecStart's executable is there: the build's, in a copy
# of the unit under its own name.
mkdir "$work/exporter"
if [ -x "$bin/tolvimark-exporter" ]; then
  sed "s#^ExecStart=/usr/bin/tolvimark-exporter #ExecStart=$bin/tolvimark-exporter #" "$package/$exporter_unit" \
    >"$work/exporter/$exporter_unit"
  out=$(cd "$work/exporter" && MANPATH=$work/man systemd-analyze verify $man_check "./$exporter_unit" 2>&1) ||
    fail "systemd-analyze verify $exporter_unit failed"
  [ -z "$out" ] || fail "systemd-analyze verify $exporter_unit: $out"
else
  echo "no $bin/tolvimark-exporter built: $exporter_unit not verified"
  cp "$package/$exporter_unit" "$work/exporter/"
fi

# Its exposure, as systemd rates the unit file itself rather than a loaded
# unit (--offline); --threshold counts in tenths.
out=$(cd "$work/exporter" && systemd-analyze security --offline=true --threshold=20 "./$exporter_unit" 2>&1) ||
  fail "systemd-analyze security rates $exporter_unit above 2.0: $(grep 'Overall exposure' <<<"$out")"$'\n'"$(grep '✗' <<<"$out")"
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$out")
[ -n "$exposure" ] || fail "systemd-analyze security named no exposure for $exporter_unit: $out"

[ "$status" = 0 ] && echo "systemd units: verified; ${#cases[@]} runs replaced their textfile by a rename;" \
  "$exporter_unit verified, exposure $exposure"
exit $status
