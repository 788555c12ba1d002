#!/usr/bin/env bash
# check-document-spool.sh -- checks the Prometheus documents the Windows suite
# spooled with promtool and its JSON documents with check_json.py; fails on
# the first one refused.
set -euo pipefail
spool=$1
here=$(dirname "$0")
shopt -s nullglob
metrics=("$spool"/*.prom)
for document in "${metrics[@]}"; do
  promtool check metrics <"$document" || { echo "refused by promtool: $document"; cat -A "$document"; exit 1; }
done
objects=("$spool"/*.json)
if [ ${#objects[@]} -gt 0 ]; then python3 "$here/check_json.py" "${objects[@]}"; fi
echo "${#metrics[@]} spooled Prometheus documents pass promtool, ${#objects[@]} JSON documents parse"
