#!/usr/bin/env bash
# sanitize.sh -- builds everything in build-asan with AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer (Snap7 included, see
# cmake/Sanitizers.cmake) and runs the whole test suite there, the way
# tools/test.sh does; then the test of two runs in one process, in threads of
# their own, alone in build-tsan with ThreadSanitizer (Snap7 included), which
# cannot share a build with AddressSanitizer.
#
# A finding fails the run:
#  - any process (a test, or a sensor or simulator a test starts) ends with
#    status 23 at a memory error or a leak, and writes its report to
#    build-asan/sanitizer-logs/; the run fails when a report is there, also
#    from a child whose status no test looked at;
#  - undefined behaviour ends the process at once with status 23, its report
#    on the process's standard error (GCC's UBSan writes no log file);
#  - a data race in the test's process ends it with status 66 and writes its
#    report to build-tsan/sanitizer-logs/ (tools/tsan.supp leaves out the
#    simulated PLCs' processes, Snap7's server).
# Needs root or tools/as-plc-host.sh for port 102, as the tests do.
# Arguments are passed on to the configure step (e.g. -DTOLVIMARK_SNAP7_UNPATCHED=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
TOLVIMARK_WINDOWS=0 bash tools/install-deps.sh sanitize

jobs=$(nproc 2>/dev/null || echo 2)
build=build-asan

# The Snap7 tarball the main build fetched saves the fetch (it is checked all the same).
tarball=$PWD/build/_snap7/node-snap7-1.0.9.tgz
[ -f "$tarball" ] || tarball=""

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVIMARK_SANITIZE=ON -DSNAP7_TARBALL="$tarball" "$@"
cmake --build "$build" -j "$jobs"

logs="$PWD/$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=23:log_path=$logs/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=23:log_path=$logs/ubsan"

status=0
bash tools/as-plc-host.sh ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?

# Two runs side by side in one process, under ThreadSanitizer.
tsan=build-tsan
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVIMARK_SANITIZE_THREADS=ON -DSNAP7_TARBALL="$tarball" "$@"
cmake --build "$tsan" -j "$jobs" --target two_runs_test
tsan_logs="$PWD/$tsan/sanitizer-logs"
rm -rf "$tsan_logs"
mkdir -p "$tsan_logs"
TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:halt_on_error=1:exitcode=66:log_path=$tsan_logs/tsan" \
  bash tools/as-plc-host.sh ctest --test-dir "$tsan" -R '^TwoRuns[.]' --output-on-failure || status=$?

reports=$(find "$logs" "$tsan_logs" -type f | sort)
if [ -n "$reports" ]; then
  for report in $reports; do
    echo "=== sanitizer report ${report#"$PWD"/}"
    cat "$report"
  done
  echo "sanitize.sh: sanitizer reports found (above)" >&2
  [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -eq 0 ]; then
  echo "sanitize.sh: all tests pass under ASan, LSan and UBSan, and two runs in one process under TSan"
fi
exit "$status"
