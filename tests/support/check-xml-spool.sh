#!/usr/bin/env bash
# check-xml-spool.sh -- checks every document the Windows suite spooled with
# xmllint; fails on the first one that is not well-formed.
set -euo pipefail
spool=$1
count=0
shopt -s nullglob
for document in "$spool"/*.xml; do
  xmllint --noout "$document" || { echo "not well-formed: $document"; cat -A "$document"; exit 1; }
  count=$((count + 1))
done
echo "$count spooled documents are well-formed XML"
