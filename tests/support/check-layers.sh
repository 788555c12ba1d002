#!/usr/bin/env bash
# check-layers.sh SRC_DIR -- the sensor's folders include one another one
# way only:
#   run -> exporter -> profile, plc, output -> core -> model -> text, platform
# The PLC side (plc/) and the profile reader (profile/) know nothing of the
# documents (output/), the output nothing of either of them, and none of the
# three of the exporter (exporter/, the server of many runs) or of the run,
# the top, which makes the runs and hands them to the exporter; only
# plc/snap7_connection.cpp (and the compile-only check of the declarations) includes
# the Snap7 calls.
set -euo pipefail
src=$1
status=0
declare -A allowed=(
  [text]="text"
  [platform]="platform text"
  [model]="model text platform"
  [core]="core model text platform"
  [output]="output core model text platform"
  [profile]="profile core model text platform"
  [plc]="plc core model text platform"
  [exporter]="exporter profile plc output core model text platform"
  [run]="run exporter profile plc output core model text platform"
)
checked=0
for folder in "$src"/*/; do
  layer=$(basename "$folder")
  [[ -n ${allowed[$layer]+x} ]] || { echo "$layer/: a folder the layers do not name"; status=1; continue; }
  for file in "$folder"*; do
    while IFS= read -r included; do
      target=${included%%/*}
      [[ $included == */* ]] || continue  # a header beside it, or Snap7's own
      if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
        echo "${file#"$src"/} includes $included: $layer/ may include only ${allowed[$layer]}"
        status=1
      fi
      if [[ $included == plc/snap7_calls.h && $file != */plc/snap7_connection.cpp && $file != */plc/snap7_calls_check.cpp ]]; then
        echo "${file#"$src"/} includes $included: only plc/snap7_connection.cpp calls Snap7"
        status=1
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    checked=$((checked + 1))
  done
done
[ "$status" = 0 ] && echo "layers: $checked files of $src include only the layers below their own"
exit $status
