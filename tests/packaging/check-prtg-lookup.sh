#!/usr/bin/env bash
# check-prtg-lookup.sh OVL WRITER_SOURCE -- PRTG's value lookup for the
# CPU.State channel: well-formed, named by the id the PRTG document gives the
# channel (kCpuStateLookup in WRITER_SOURCE, the PRTG writer's), 1 named RUN
# in the Ok state, 0 named as every other operating state (STOP, STARTUP,
# HOLD) in the Error state, and no other value; every state one that PRTG
# knows.
set -euo pipefail
ovl=$1 source=$2
status=0
fail() { echo "$ovl: $*"; status=1; }
xmllint --noout "$ovl" || { echo "$ovl: not well-formed"; exit 1; }
x() { xmllint --xpath "$1" "$ovl"; }

id=$(sed -n 's/.*kCpuStateLookup = "\([^"]*\)".*/\1/p' "$source")
[ -n "$id" ] || { echo "$source: no kCpuStateLookup"; exit 1; }
[ "$(x 'string(/ValueLookup/@id)')" = "$id" ] || fail "the id is not $id, the one the document names"
[ "$(x 'string(/ValueLookup/@desiredValue)')" = 1 ] || fail "the desired value is not 1 (RUN)"
[ "$(x 'count(/ValueLookup/Lookups/*)')" = 2 ] || fail "the lookup holds other values than 0 and 1"
[ "$(x 'string(//SingleInt[@value="1"]/@state)')" = Ok ] || fail "1 is not in the Ok state"
[ "$(x 'string(//SingleInt[@value="1"])')" = RUN ] || fail "1 is not named RUN"
[ "$(x 'string(//SingleInt[@value="0"]/@state)')" = Error ] || fail "0 is not in the Error state"
zero=$(x 'string(//SingleInt[@value="0"])')
for mode in STOP STARTUP HOLD; do
  grep -qw "$mode" <<<"$zero" || fail "0, \"$zero\", does not name $mode"
done
for state in $(x '//@state | /ValueLookup/@undefinedState' | sed 's/[^"]*"\([^"]*\)"/\1 /g'); do
  case $state in None | Ok | Warning | Error | Unknown) ;; *) fail "state $state is none of PRTG's" ;; esac
done
[ "$status" = 0 ] && echo "lookup $id: 1 RUN (Ok), 0 $zero (Error)"
exit $status
