#!/usr/bin/env bash
# install-deps.sh -- installs the Debian packages that building and testing
# tolvimark need, when they are missing. Snap7 itself is fetched by the build.
set -euo pipefail

# prometheus ships promtool and python3 the strict JSON parser, both for checking documents.
packages=(cmake make g++ libgtest-dev libgmock-dev googletest libxml2-utils prometheus python3 patch nodejs npm iproute2
  util-linux)
if [ "${TOLVIMARK_WINDOWS:-1}" != 0 ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine locales nftables)
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with Node.js from elsewhere than Debian: a working npm is enough.
if command -v npm >/dev/null 2>&1; then
  kept=()
  for p in "${missing[@]}"; do [ "$p" = npm ] || [ "$p" = nodejs ] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
