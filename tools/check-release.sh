#!/usr/bin/env bash
# check-release.sh -- unpacks the release ZIP and checks that the Windows
# sensor from it, under Wine, writes the same bytes as the Linux build for the
# example profile against the simulator. Needs root (port 102) or as-plc-host.sh.
#   tools/check-release.sh ZIP LINUX_BUILD_TREE WINDOWS_BUILD_TREE
set -euo pipefail
zip=$(realpath "$1"); linux=$(realpath "$2"); windows=$(realpath "$3")
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
wine_run=("$root/tools/wine-run" --prefix "$windows/wineprefix")
# The wineserver owns the Windows programs' sockets, in the network namespace
# it was started in: one left over from elsewhere (the tests', an earlier
# check's) would connect the EXE there. So start without one, leave none behind.
"${wine_run[@]}" --stop
trap 'kill "${sim:-}" 2>/dev/null || true; "${wine_run[@]}" --stop; rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
folder=$(echo "$work"/tolvimark-*-windows-x64)
# PRTG's value lookup for the CPU.State channel travels with the EXEs.
xmllint --noout "$folder/tolvimark.cpustate.ovl" || { echo "release: no well-formed tolvimark.cpustate.ovl"; exit 1; }
grep -q 'id="tolvimark.cpustate"' "$folder/tolvimark.cpustate.ovl" || { echo "release: the lookup has another id"; exit 1; }

fifo=$work/listening && mkfifo "$fifo"
"$linux/bin/tolvimark-sim" --address 127.0.0.1 --counters "$folder/Line3.counters" --lifetime-s 60 >"$fifo" &
sim=$!
read -r _ <"$fifo"

(cd "$folder" && "$linux/bin/tolvimark" Line3.prf Slct=All) >"$work/linux.out"
(cd "$folder" && "${wine_run[@]}" ./tolvimark.exe Line3.prf Slct=All) >"$work/windows.out"
if cmp "$work/linux.out" "$work/windows.out"; then
  echo "release: tolvimark.exe from $(basename "$zip") writes the same $(wc -c <"$work/linux.out") bytes as the Linux build"
else
  diff <(od -c "$work/linux.out") <(od -c "$work/windows.out") | head -20
  exit 1
fi
grep -q "<Value>322</Value>" "$work/windows.out" || { echo "release: no counter values in the document"; exit 1; }

# The EXE's file properties show the version the ZIP's name carries (3.2: 3.2.0.0).
IFS=. read -r major minor patch tweak <<<"$(basename "$zip" | sed -n 's/^tolvimark-\([0-9.]*\)-windows-x64\.zip$/\1/p')"
resource_status=0
bash "$root/tests/packaging/check-version-resource.sh" "$major.${minor:-0}.${patch:-0}.${tweak:-0}" \
  "$folder/tolvimark.exe" "tolvimark PLC sensor, $(bash "$root/tools/dialects.sh" described tolvimark) dialect" ||
  resource_status=$?
[ "$resource_status" = 0 ] || [ "$resource_status" = 77 ] || { echo "release: the version resource disagrees"; exit 1; }
