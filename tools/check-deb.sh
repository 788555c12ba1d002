#!/usr/bin/env bash
# check-deb.sh -- packs the Debian package from a Linux build tree
# (tools/deb.sh) and checks it: what it holds where Debian wants it, its control
# fields, lintian without an error, man pages that render without a warning
# (and no package packed without one), and its unpacked executables against the simulator: the unpacked sensor
# writes the same bytes as the build tree's, and the plugin link runs the
# Nagios sensor; then tolvimark-exporter installed from it and started as its
# unit starts it (tests/packaging/check-exporter-deb.sh). Needs root (port 102) or as-plc-host.sh. Without dpkg-deb,
# lintian or man it says so and checks nothing.
#   tools/check-deb.sh LINUX_BUILD_TREE
set -euo pipefail
tree=$(realpath "$1")
cd "$(dirname "$0")/.."
root=$PWD
for tool in dpkg-deb lintian man scdoc; do
  command -v "$tool" >/dev/null || { echo "check-deb: skipped, no $tool (tools/install-deps.sh installs it)"; exit 0; }
done
deb=$root/$(bash tools/deb.sh "$tree" | tail -n 1)
work=$(mktemp -d)
trap 'kill "${sim:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
status=0
fail() { echo "check-deb: $*"; status=1; }

version=$(sed -n 's/^project(tolvimark VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ "$(basename "$deb")" = "tolvimark_${version}_amd64.deb" ] || fail "$(basename "$deb") is not tolvimark_${version}_amd64.deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = net ] || fail "Section: $(field Section), not net"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[[ "$(field Depends)" == *libc6* ]] || fail "Depends: '$(field Depends)' is not computed from the executables"

# What the package holds, one line of `dpkg-deb -c` each: path, or link -> target.
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' >"$work/contents"
expected=(./usr/lib/nagios/plugins/check_tolvimark' -> ../../../bin/tolvimark-nagios'
  ./usr/share/man/man1/tolvimark.1.gz ./usr/share/man/man1/tolvimark-sim.1.gz ./usr/share/man/man5/tolvimark.prf.5.gz
  ./usr/share/doc/tolvimark/README.md ./usr/share/doc/tolvimark/copyright ./usr/share/doc/tolvimark/changelog.gz)
for exe in $(bash tools/dialects.sh); do
  expected+=("./usr/bin/$exe")
  [ "$exe" = tolvimark ] || expected+=("./usr/share/man/man1/$exe.1.gz -> tolvimark.1.gz")
done
expected+=(./usr/bin/tolvimark-sim)
# The exporter, its unit, its command line and the profiles' folder it reads.
expected+=(./usr/bin/tolvimark-exporter ./usr/share/man/man1/tolvimark-exporter.1.gz
  ./usr/lib/systemd/system/tolvimark-exporter.service ./etc/default/tolvimark-exporter ./etc/tolvimark/)
# Every file of the examples folder, whoever added it.
while IFS= read -r file; do expected+=("./usr/share/doc/tolvimark/$file"); done < <(find examples -type f | sort)
for entry in "${expected[@]}"; do
  grep -qxF -- "$entry" "$work/contents" || fail "the package lacks $entry"
done

# The pages the packing insists on are the pages the package holds, and it packs nothing that lacks one.
man_files=$(sed -n 's/^set(CPACK_TOLVIMARK_MAN_FILES "\(.*\)")$/\1/p' "$tree/CPackConfig.cmake" | tr ';' '\n' | sort)
man_held=$(sed -n 's|^\./usr/\(share/man/[^ ]*[^/ ]\)\( .*\)\{0,1\}$|\1|p' "$work/contents" | sort)
[ -n "$man_files" ] && [ "$man_files" = "$man_held" ] ||
  fail "the packing checks for the man pages '$(echo $man_files)', the package holds '$(echo $man_held)'"
refused_status=0
(cd "$tree" && cpack --config CPackConfig.cmake -B "$work/refused" \
  -D "CPACK_TOLVIMARK_MAN_FILES=share/man/man1/tolvimark.1.gz;share/man/man1/absent.1.gz") >"$work/refused.log" 2>&1 ||
  refused_status=$?
[ "$refused_status" != 0 ] && tr -s ' \n' ' ' <"$work/refused.log" | grep -q "lacks share/man/man1/absent.1.gz: install scdoc" &&
  [ -z "$(find "$work/refused" -maxdepth 1 -name '*.deb')" ] ||
  fail "a package that lacks a man page was packed (cpack exit $refused_status): $(tail -n 5 "$work/refused.log")"

# Of /etc, the default file is the administrator's: a conffile, and the only one.
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null || true)
[ "$conffiles" = /etc/default/tolvimark-exporter ] || fail "conffiles: '$conffiles', not /etc/default/tolvimark-exporter"

lintian_status=0
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ "$lintian_status" = 0 ] || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
usr=$work/root/usr
for page in "$usr"/share/man/man*/*.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "${page#"$work"/root}: man failed"
  [ -z "$warnings" ] || fail "${page#"$work"/root}: man warns: $warnings"
done

# The unpacked executables: the example profile against the unpacked simulator.
mkdir "$work/plc"
sed 's/^IP-Addr....: .*/IP-Addr....: 127.0.0.240/' "$usr/share/doc/tolvimark/examples/Line3.prf" >"$work/plc/Line3.prf"
fifo=$work/listening && mkfifo "$fifo"
"$usr/bin/tolvimark-sim" --address 127.0.0.240 --counters "$usr/share/doc/tolvimark/examples/Line3.counters" \
  --lifetime-s 60 >"$fifo" &
sim=$!
read -r _ <"$fifo"
(cd "$work/plc" && "$usr/bin/tolvimark" Line3.prf Slct=All) >"$work/unpacked.out"
(cd "$work/plc" && "$tree/bin/tolvimark" Line3.prf Slct=All) >"$work/built.out"
cmp -s "$work/built.out" "$work/unpacked.out" || fail "the unpacked tolvimark writes another document than $tree/bin/tolvimark"
grep -q "<Value>322</Value>" "$work/unpacked.out" || fail "no counter values in the unpacked tolvimark's document"
nagios_status=0
(cd "$work/plc" && "$usr/lib/nagios/plugins/check_tolvimark" Line3.prf Slct=All) >"$work/nagios.out" || nagios_status=$?
[ "$nagios_status" = 0 ] && grep -q "^OK - .*'Z1:Pieces'=322 " "$work/nagios.out" ||
  fail "check_tolvimark exits $nagios_status and writes: $(head -n 1 "$work/nagios.out")"

# The exporter installed from the package and started by its unit.
exporter_status=0
bash tests/packaging/check-exporter-deb.sh "$deb" || exporter_status=$?
[ "$exporter_status" = 0 ] || [ "$exporter_status" = 77 ] || fail "tolvimark-exporter from the package fails its check"

if [ "$status" = 0 ]; then
  echo "check-deb: $(basename "$deb"): ${#expected[@]} entries where Debian wants them, lintian without errors," \
       "man pages without warnings (none packed without them); the unpacked tolvimark writes the same $(wc -c <"$work/built.out") bytes as the" \
       "build tree's and check_tolvimark says OK"
fi
exit $status
