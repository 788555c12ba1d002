#!/usr/bin/env bash
# install-deps.sh [sanitize] [fuzz] -- installs the Debian packages that
# building and testing tolvimark need, when they are missing: always those of
# the native build and its tests; those of the Windows build (MinGW-w64, Wine,
# nftables, ping) unless TOLVIMARK_WINDOWS=0; the sanitizer runtimes for
# `sanitize` (tools/sanitize.sh) and Clang with libFuzzer for `fuzz`
# (tools/fuzz.sh). Snap7 itself is fetched by the build. Then the packages of
# the OPC UA test servers (tests/opcua), with npm.
#
# With TOLVIMARK_DEPS_INSTALLED=1 it does nothing: tools/test.sh installs all
# that its whole run needs in one call and sets it for the scripts it runs.
set -euo pipefail
[ "${TOLVIMARK_DEPS_INSTALLED:-0}" = 0 ] || exit 0

# prometheus ships promtool and python3 the strict JSON parser, both for checking documents;
# libbenchmark-dev is Google Benchmark, for bench/item_line_bench.cpp.
packages=(cmake make g++ libgtest-dev libgmock-dev googletest libbenchmark-dev libxml2-utils prometheus python3 patch nodejs npm iproute2
  util-linux)
# The Prometheus exporter: its HTTP(S) server (Boost.Beast and Boost.Asio,
# header-only, on OpenSSL), web configuration and bcrypt check; cpp-httplib
# is the HTTP(S) client of its tests, a client apart from the server's code.
packages+=(libboost-dev libyaml-cpp-dev libssl-dev libcrypt-dev libcpp-httplib-dev)
# openssl makes the test certificate of the exporter's TLS tests.
packages+=(openssl)
# The validators of the monitors' set-up files (examples/monitors): nagios4 -v,
# icinga2 daemon -C with its template library, zabbix_agentd -t. nagios4-core
# rather than nagios4, which adds the web interface with PHP; mailutils gives
# nagios4-common the mail reader it needs without a mail server.
packages+=(mailutils nagios4-core icinga2-bin icinga2-common zabbix-agent)
# node_exporter, whose textfile collector the tests run on the documents.
packages+=(prometheus-node-exporter)
# curl asks node_exporter and tolvimark-exporter for their pages in the checks.
packages+=(curl)
# The man pages (scdoc), the Debian package (dpkg-shlibdeps, lintian) and their
# checks (man, col), and systemd-analyze for the example units.
packages+=(scdoc dpkg-dev lintian man-db groff-base bsdextrautils systemd)
# tools/valgrind.sh runs each sensor under valgrind's memcheck.
packages+=(valgrind)
if [ "${TOLVIMARK_WINDOWS:-1}" != 0 ]; then
  # python3-pefile reads the EXEs' version resource back.
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine locales nftables iputils-ping python3-pefile)
fi
for group in "$@"; do
  case $group in
    sanitize) packages+=(libasan8 libubsan1 libtsan2) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "install-deps.sh: unknown group '$group' (sanitize, fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with Node.js from elsewhere than Debian: a working npm is enough.
if command -v npm >/dev/null 2>&1; then
  kept=()
  for p in "${missing[@]+"${missing[@]}"}"; do [ "$p" = npm ] || [ "$p" = nodejs ] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi
# The OPC UA servers of the tests (tests/opcua) run on node-opcua, at the
# versions its lock file pins: installed when missing or when the lock file
# changed since (a copy of it beside the installed packages tells).
node_test_servers() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/opcua"
  cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json" && return 0
  echo "Installing the OPC UA test servers' packages in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"
}
if [ ${#missing[@]} -eq 0 ]; then
  node_test_servers
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The monitors come for their validators only: the daemons their packages
# start and enable are stopped and disabled again, unless they were there
# before.
services=()
for p in "${missing[@]}"; do
  case $p in
    nagios4-core) services+=(nagios4) ;;
    icinga2-bin) services+=(icinga2) ;;
    zabbix-agent) services+=(zabbix-agent) ;;
    prometheus-node-exporter) services+=(prometheus-node-exporter) ;;
  esac
done
for s in "${services[@]+"${services[@]}"}"; do
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now --quiet "$s" || true
  else
    $sudo invoke-rc.d "$s" stop >/dev/null 2>&1 || true
    $sudo update-rc.d "$s" disable >/dev/null 2>&1 || true
  fi
done
[ ${#services[@]} -eq 0 ] || echo "Stopped and disabled (installed for the set-up file tests): ${services[*]}"

node_test_servers
