#!/usr/bin/env bash
# check-man-pages.sh MAN_DIR SIM_EXE EXPORTER_EXE PROFILE_SOURCE SENSOR... --
# the built man pages render without a warning from man, tolvimark-sim(1)
# describes every option that `tolvimark-sim --help` lists,
# tolvimark-exporter(1) every flag of `tolvimark-exporter --help` (EXPORTER_EXE
# "none" where the build has no exporter: its page is only rendered),
# tolvimark.prf(5) every header key the profile reader knows (the key table in
# PROFILE_SOURCE), and tolvimark(1) every sensor executable (the table of
# dialects, as the build passes it).
set -euo pipefail
man_dir=$1 sim=$2 exporter=$3 profile_source=$4
shift 4
sensors=("$@")
[ "${#sensors[@]}" -gt 0 ] || { echo "check-man-pages: no sensor executables named"; exit 1; }
status=0
fail() { echo "$*"; status=1; }

# Each page as a reader sees it, 80 columns wide; any warning fails.
for page in tolvimark.1 tolvimark-sim.1 tolvimark-exporter.1 tolvimark.prf.5; do
  [ -s "$man_dir/$page" ] || { fail "$man_dir/$page: missing"; continue; }
  warnings=$(MANWIDTH=80 man --warnings -l "$man_dir/$page" 2>&1 >/dev/null) || fail "$page: man failed"
  [ -z "$warnings" ] || fail "$page: man warns: $warnings"
done
[ "$status" = 0 ] || exit 1
text() { MANWIDTH=80 man -l "$man_dir/$1" 2>/dev/null | col -b; }
sensor=$(text tolvimark.1)
sim_page=$(text tolvimark-sim.1)
exporter_page=$(text tolvimark-exporter.1)
profile_page=$(text tolvimark.prf.5)

# Each option of --help stands as an entry of OPTIONS: at the entry indent, first in its line.
options=$("$sim" --help | sed -n 's/^  \(--[a-z][a-z0-9-]*\).*/\1/p')
[ -n "$options" ] || fail "$sim --help lists no options"
for option in $options; do
  grep -qE "^       $option( |,|\$)" <<<"$sim_page" || fail "tolvimark-sim(1) has no entry for $option"
done

# Each flag the exporter's --help names, at the start of its line, stands as an
# entry of FLAGS, as the sim's options do.
flags=""
if [ "$exporter" != none ]; then
  flags=$("$exporter" --help | sed -n 's/^ *\(--[a-z][a-z0-9.-]*\).*/\1/p' | sort -u)
  [ "$(wc -w <<<"$flags")" -ge 9 ] || fail "$exporter --help lists $(wc -w <<<"$flags") flags, not the 9 or more it has"
  for flag in $flags; do
    grep -qE "^       $flag( |,|\$)" <<<"$exporter_page" || fail "tolvimark-exporter(1) has no entry for $flag"
  done
else
  echo "no tolvimark-exporter built: its page's flags not checked"
fi

# Each header key, with its final blank, as a profile spells it.
keys=$(grep -oE '"[A-Z][A-Za-z.-]*: "' "$profile_source" | tr -d '"' | sort -u)
[ "$(wc -l <<<"$keys")" -ge 13 ] || fail "$profile_source: the header keys were not found"
while IFS= read -r key; do
  grep -qF -- "$key" <<<"$profile_page" || fail "tolvimark.prf(5) does not name the header key '$key'"
done <<<"$keys"

# The sensor's page names every executable (the page's own name, tolvimark,
# heads it) and its exit statuses.
for name in "${sensors[@]}"; do
  [ "$name" = tolvimark ] && continue
  grep -q "^       $name\$" <<<"$sensor" || fail "tolvimark(1) has no entry for $name"
done
grep -q "^EXIT STATUS" <<<"$sensor" || fail "tolvimark(1) has no EXIT STATUS"

[ "$status" = 0 ] && echo "man pages: 4 pages render cleanly; $(wc -w <<<"$options") simulator options, $(wc -w <<<"$flags") exporter flags and $(wc -l <<<"$keys") profile keys described"
exit $status
