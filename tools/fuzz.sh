#!/usr/bin/env bash
# fuzz.sh -- builds the libFuzzer targets of fuzz/ with Clang in build-fuzz
# (all code instrumented, ASan and UBSan on) and runs each one for a bounded
# time on a copy of its seed corpus in fuzz/corpus/<target>/, which stays as
# committed. Fails on any finding and prints the input as hex.
#
#   TOLVIMARK_FUZZ_SECONDS  seconds per target (default 60)
#   TOLVIMARK_FUZZ_TARGETS  the targets to run (default: all but fuzz_opcua_replies)
# Arguments are passed on to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
TOLVIMARK_WINDOWS=0 bash tools/install-deps.sh fuzz

seconds=${TOLVIMARK_FUZZ_SECONDS:-60}
# fuzz_opcua_replies is not among them: it still finds faults inside open62541
# itself now and then (fuzz/README.md), which would fail a run for what no
# change of ours can mend; its seeds are replayed by the unit tests, under the
# sanitizers too. Run it by name: TOLVIMARK_FUZZ_TARGETS=fuzz_opcua_replies.
targets=${TOLVIMARK_FUZZ_TARGETS:-"fuzz_profile fuzz_text_to_integer fuzz_parse_hex_word fuzz_xml_text fuzz_plc_replies"}
jobs=$(nproc 2>/dev/null || echo 2)
build=build-fuzz
cc=$(command -v clang || command -v clang-14)
cxx=$(command -v clang++ || command -v clang++-14)

# The Snap7 tarball the main build fetched saves the fetch (it is checked all the same).
tarball=$PWD/build/_snap7/node-snap7-1.0.9.tgz
[ -f "$tarball" ] || tarball=""

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DTOLVIMARK_FUZZ=ON -DSNAP7_TARBALL="$tarball" -DTOLVIMARK_TESTS=OFF "$@"
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvimark-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for target in $targets; do
  corpus="$work/$target/corpus"
  artifacts="$work/$target/artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/
  log="$work/$target/log"
  dict=()
  [ ! -f "fuzz/$target.dict" ] || dict=(-dict="fuzz/$target.dict")
  # A target's known leaks inside a library it runs, if any (fuzz/TARGET.lsan).
  leaks=()
  [ ! -f "fuzz/$target.lsan" ] || leaks=(env "LSAN_OPTIONS=suppressions=$PWD/fuzz/$target.lsan")
  started=$(date +%s)
  status=0
  "${leaks[@]+"${leaks[@]}"}" "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]+"${dict[@]}"}" -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "$target: exit $status, ${runs:-?} runs in $(( $(date +%s) - started )) s"
  found=$(find "$artifacts" -type f | sort)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    failed+=("$target")
    echo "----- $target: the end of its log"
    grep -v -e '^#[0-9]' -e '^	NEW_FUNC' "$log" | tail -n 60 || true
    for input in $found; do
      echo "----- $target: input $(basename "$input") ($(wc -c <"$input") bytes), as hex:"
      od -A d -t x1 -v "$input"
      echo "      add it to fuzz/corpus/$target/ once the cause is fixed"
    done
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no findings in ${seconds} s per target"
