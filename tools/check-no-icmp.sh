#!/usr/bin/env bash
# check-no-icmp.sh -- shows that the Windows sensor connects to a PLC whose
# network drops ICMP echo requests: in a network namespace of its own (root
# only), with nftables dropping every echo request to the simulator's address,
# tolvimark.exe under Wine must still read the counters.
#   tools/check-no-icmp.sh WINDOWS_BUILD_TREE
set -euo pipefail
windows=$(realpath "$1")
cd "$(dirname "$0")/.."
root=$PWD
if [ "$(id -u)" -ne 0 ]; then
  echo "check-no-icmp: needs root for its network namespace; skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The wineserver owns the sockets, so the namespace needs a prefix (and server) of its own.
cp -a "$windows/wineprefix" "$work/prefix"
[ -d "$windows/wineprefix.locale" ] && cp -a "$windows/wineprefix.locale" "$work/prefix.locale"
printf 'IP-Addr....: 127.0.0.5\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nDescription: No ICMP\r\n* Z3:Good parts;pcs;Bcd\r\n' >"$work/NoIcmp.prf"

unshare --net bash -c '
  set -euo pipefail
  ip link set lo up
  nft -f - <<NFT
table inet tolvimark {
  chain input {
    type filter hook input priority 0;
    ip daddr 127.0.0.5 icmp type echo-request counter drop
  }
}
NFT
  export TOLVIMARK_WINEPREFIX="$2/prefix"
  "$1/tools/wine-run" --init
  "$1/tools/wine-run" "$3/bin/tolvimark-sim.exe" --address 127.0.0.5 --counter 3=0299 --lifetime-s 30 >/dev/null &
  sleep 3
  cd "$2"
  "$1/tools/wine-run" "$3/bin/tolvimark-context.exe" NoIcmp.prf Slct=All >out.txt || true
  dropped=$(nft list ruleset | sed -n "s/.*packets \([0-9]*\).*/\1/p")
  "$1/tools/wine-run" --stop || true
  expected=$(printf "ConText.Z3_Good_parts 299, <Z3:Good parts (pcs)>\r\n# (SPS) No ICMP: Counter-Values for Slct=All\r\n\r\n")
  if [ "$(cat out.txt)" = "$expected" ]; then
    echo "no-icmp: tolvimark.exe read the PLC with ICMP dropped (echo requests dropped: ${dropped:-0})"
  else
    echo "no-icmp: unexpected document:"; cat -A out.txt; exit 1
  fi
' check-no-icmp "$root" "$work" "$windows"
