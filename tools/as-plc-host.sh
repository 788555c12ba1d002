#!/usr/bin/env bash
# as-plc-host.sh -- runs a command where it may listen on port 102 of
# 127.0.0.x, as the simulator does: directly as root, else inside a user and
# network namespace of its own with the loopback interface up.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  exec "$@"
fi
exec unshare --user --map-root-user --net bash -c 'ip link set lo up && exec "$@"' as-plc-host "$@"
