#!/usr/bin/env bash
# check-release.sh -- unpacks the release ZIP and checks that the Windows
# sensor from it, under Wine, writes the same bytes as the Linux build for the
# example profile against the simulator, and for an OPC UA profile with
# encryption against the simulator's OPC UA server. Needs root (port 102) or
# as-plc-host.sh.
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
trap 'kill "${sim:-}" "${ua_sim:-}" 2>/dev/null || true; "${wine_run[@]}" --stop; rm -rf "$work"' EXIT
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

# The same over OPC UA, signed and encrypted, with a user: the EXE's own
# mbedTLS against the Linux simulator's OpenSSL, the bytes the Linux build's.
ua=$work/ua && mkdir -p "$ua/trust"
bash "$root/tools/ua-client-cert.sh" "$ua/client.der" "$ua/client.key" >/dev/null
ua_fifo=$work/ua-listening && mkfifo "$ua_fifo"
"$linux/bin/tolvimark-sim" --opcua --address 127.0.0.1 --lifetime-s 60 --ua-security Basic256Sha256:SignAndEncrypt \
  --ua-user monitor:release-pw --ua-cert-out "$ua/trust/sim.der" --ua-var '"Oven"."Temp"=Float:21.5' \
  --ua-var '"Oven"."Levels"=Int16:1,-2,300,4' --ua-var '"Oven"."Name"=String:Bread' >"$ua_fifo" &
ua_sim=$!
read -r _ <"$ua_fifo"
printf '%s\r\n' "IP-Addr....: 127.0.0.1" "SPS-Proto..: OPC UA" "SPS-Type...: S7-1500" "SPS-Profile: Oven" \
  "Description: Oven line" "UA-Security: SignAndEncrypt" "UA-Policy..: Basic256Sha256" "UA-User....: monitor" \
  "UA-Password: release-pw" "UA-Cert....: client.der" "UA-Key.....: client.key" "UA-Trust...: trust" \
  '* "Oven"."Temp":Temp;degC' '* "Oven"."Levels":Level;mm;[1..4]' '* "Oven"."Name":Recipe' '* CPU.State:Run' \
  >"$ua/Oven.prf"
(cd "$ua" && "$linux/bin/tolvimark" Oven.prf Slct=All) >"$work/linux-ua.out"
(cd "$ua" && "${wine_run[@]}" "$folder/tolvimark.exe" Oven.prf Slct=All) >"$work/windows-ua.out"
if cmp "$work/linux-ua.out" "$work/windows-ua.out"; then
  echo "release: tolvimark.exe reads OPC UA with SignAndEncrypt into the same $(wc -c <"$work/linux-ua.out") bytes"
else
  diff <(od -c "$work/linux-ua.out") <(od -c "$work/windows-ua.out") | head -20
  exit 1
fi
grep -q "<Value>21.5</Value>" "$work/windows-ua.out" || { echo "release: no OPC UA values in the document"; cat "$work/windows-ua.out"; exit 1; }

# The EXE's file properties show the version the ZIP's name carries (3.2: 3.2.0.0).
IFS=. read -r major minor patch tweak <<<"$(basename "$zip" | sed -n 's/^tolvimark-\([0-9.]*\)-windows-x64\.zip$/\1/p')"
resource_status=0
bash "$root/tests/packaging/check-version-resource.sh" "$major.${minor:-0}.${patch:-0}.${tweak:-0}" \
  "$folder/tolvimark.exe" "tolvimark PLC sensor, $(bash "$root/tools/dialects.sh" described tolvimark) dialect" ||
  resource_status=$?
[ "$resource_status" = 0 ] || [ "$resource_status" = 77 ] || { echo "release: the version resource disagrees"; exit 1; }
