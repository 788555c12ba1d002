#!/usr/bin/env bash
# check-systemd-units.sh UNIT_DIR BIN_DIR MAN_DIR EXAMPLES_DIR -- the units of
# examples/systemd pass `systemd-analyze verify` without a word (their
# Documentation= pages found in MAN_DIR), and the service's command, run as
# systemd runs it, replaces node_exporter's textfile by a rename whatever the
# sensor's exit status. Its simulator listens on 127.0.0.241, port 102: run it
# as root or through tools/as-plc-host.sh. Exit status 77 (skipped) without
# systemd-analyze.
set -euo pipefail
units=$(realpath "$1") bin=$(realpath "$2") man_dir=$(realpath "$3") examples=$(realpath "$4")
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

[ "$status" = 0 ] && echo "systemd units: verified; ${#cases[@]} runs replaced their textfile by a rename"
exit $status
