#!/usr/bin/env bash
# as-plc-host.sh -- runs a command where it may listen on port 102 of
# 127.0.0.x, as the simulator does: in a network namespace of its own with the
# loopback interface up (as root directly, else inside a user namespace too),
# so that test runs never meet each other's PLCs on the host's loopback.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' as-plc-host "$@"
fi
exec unshare --user --map-root-user --net bash -c 'ip link set lo up && exec "$@"' as-plc-host "$@"
