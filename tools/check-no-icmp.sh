#!/usr/bin/env bash
# check-no-icmp.sh -- shows that the Windows sensor connects to a PLC whose
# network drops ICMP echo requests: in a network namespace of its own (root
# only), with nftables dropping and counting every echo request to the
# simulator's address, tolvimark-context.exe under Wine must still read the
# counters. It then reports how many echo requests the sensor sent (the rule's
# counter; with patches/0100 it sends none), and checks with one ping that the
# rule does drop them, so that a passing run cannot come from a rule that never
# matched.
#   tools/check-no-icmp.sh WINDOWS_BUILD_TREE
set -euo pipefail
windows=$(realpath "$1")
cd "$(dirname "$0")/.."
root=$PWD
if [ "$(id -u)" -ne 0 ]; then
  echo "check-no-icmp: needs root for its network namespace; skipped"
  exit 0
fi
command -v ping >/dev/null || { echo "check-no-icmp: ping is missing (Debian package iputils-ping)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The wineserver owns the sockets, so the namespace needs a prefix (and server) of its own.
cp -a "$windows/wineprefix" "$work/prefix"
[ -d "$windows/wineprefix.locale" ] && cp -a "$windows/wineprefix.locale" "$work/prefix.locale"
printf 'IP-Addr....: 127.0.0.5\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nDescription: No ICMP\r\n* Z3:Good parts;pcs;Bcd\r\n' >"$work/NoIcmp.prf"

unshare --net bash -c '
  set -euo pipefail
  root=$1 work=$2 windows=$3
  ip link set lo up
  nft -f - <<NFT
table inet tolvimark {
  chain input {
    type filter hook input priority 0;
    ip daddr 127.0.0.5 icmp type echo-request counter drop
  }
}
NFT
  # The packets the drop rule has counted; fails when the counter cannot be read.
  dropped() {
    local n
    n=$(nft list chain inet tolvimark input | sed -n "s/.*echo-request counter packets \([0-9]*\) .*/\1/p")
    [ -n "$n" ] || { echo "no-icmp: cannot read the counter of the drop rule:" >&2; nft list ruleset >&2; exit 1; }
    echo "$n"
  }
  [ "$(dropped)" = 0 ]

  export TOLVIMARK_WINEPREFIX=$work/prefix
  trap "\"$root/tools/wine-run\" --stop || true" EXIT
  "$root/tools/wine-run" --init
  mkfifo "$work/listening"
  "$root/tools/wine-run" "$windows/bin/tolvimark-sim.exe" --address 127.0.0.5 --counter 3=0299 --lifetime-s 60 >"$work/listening" &
  if ! read -r -t 60 listening <"$work/listening"; then
    echo "no-icmp: the simulator did not report listening within 60 s" >&2; exit 1
  fi
  case $listening in
    "tolvimark-sim listening on 127.0.0.5:102"*) ;;
    *) echo "no-icmp: unexpected line from the simulator: $listening" >&2; exit 1 ;;
  esac

  cd "$work"
  "$root/tools/wine-run" "$windows/bin/tolvimark-context.exe" NoIcmp.prf Slct=All >out.txt || true
  sent=$(dropped)
  expected=$(printf "ConText.Z3_Good_parts 299, <Z3:Good parts (pcs)>\r\n# (SPS) No ICMP: Counter-Values for Slct=All\r\n\r\n")
  if [ "$(cat out.txt)" != "$expected" ]; then
    echo "no-icmp: unexpected document from tolvimark-context.exe:"; cat -A out.txt; exit 1
  fi

  # The rule in place really drops an echo request to the PLC, and counts it.
  if ping -c 1 -W 1 127.0.0.5 >/dev/null 2>&1; then
    echo "no-icmp: a ping to 127.0.0.5 was answered: the drop rule does not work" >&2; exit 1
  fi
  probed=$(dropped)
  if [ "$probed" -ne $((sent + 1)) ]; then
    echo "no-icmp: the drop rule counted $((probed - sent)) packets of one unanswered ping" >&2; exit 1
  fi

  if [ "$sent" -eq 0 ]; then
    echo "no-icmp: tolvimark-context.exe read the PLC; it sent no ICMP echo request (the drop rule, which dropped a probe ping, counted none from it)"
  else
    echo "no-icmp: tolvimark-context.exe read the PLC although the drop rule dropped $sent ICMP echo request(s) from it"
  fi
' check-no-icmp "$root" "$work" "$windows"
