#!/usr/bin/env bash
# dialects.sh [COLUMN [EXECUTABLE]] -- reads the table of dialects,
# src/dialects.txt: one line per row with the value of COLUMN (executable,
# dialect, writer, document, exit, described; default executable), or the
# value of EXECUTABLE's row alone.
set -euo pipefail
column=${1:-executable}
table="$(dirname "${BASH_SOURCE[0]}")/../src/dialects.txt"
case "$column" in
  executable) field=1 ;; dialect) field=2 ;; writer) field=3 ;; document) field=4 ;; exit) field=5 ;;
  described) field=6 ;;
  *) echo "dialects.sh: no column $column" >&2; exit 2 ;;
esac
awk -F'|' -v field="$field" -v only="${2:-}" '
  /^#/ || NF < 6 { next }
  { for (i = 1; i <= NF; i++) { gsub(/^ +| +$/, "", $i) } }
  only == "" || $1 == only { print $field; found = 1 }
  END { if (only != "" && !found) { print "dialects.sh: no executable " only > "/dev/stderr"; exit 1 } }
' "$table"
