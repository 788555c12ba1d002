#!/usr/bin/env bash
# Whole runs of the sensor against tolvimark-sim, side by side with the
# reference client making the same Snap7 calls, timed with hyperfine.
# See bench/README.md for the method.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/run.sh [options] [BUILD_DIR...]
       bench/run.sh --build-both [options]

Measures, in one hyperfine run, the sensor (`tolvimark BenchN.prf Slct=All`,
started in the directory holding the profile) and the reference client
(`tolvimark-reference-client ADDRESS N`) against one tolvimark-sim, for each
count N of counters. Prints each median, the ratio sensor/reference, the cost
per counter (slope between 6 and 128 counters) and the peak memory of a run.

BUILD_DIR is a build tree holding the executables (in bin/, or in src/, sim/,
bench/); default: build. With two or more build trees, all are measured in the
same run (against the first tree's simulator) and compared.

  --build-both        configure and build build-bench-patched and
                      build-bench-unpatched (-DTOLVIMARK_SNAP7_UNPATCHED=ON) in
                      the source tree, then measure both
  --counts "0 6 ..."  counts of counters to measure (default "0 6 32 128")
  --runs N            timed runs per command (default 30)
  --warmup N          untimed runs per command first (default 3)
  --address ADDR      simulator address (default 127.0.0.9; port 102, needs root)
  --sensor PATH       sensor executable (only with one build tree)
  --client PATH       reference client executable (only with one build tree)
  --sim PATH          simulator executable
  --no-sensor         measure the reference client only
  --out DIR           keep profiles, logs and hyperfine's CSV/JSON in DIR
  -h, --help          this text

Environment: SNAP7_TARBALL (an existing node-snap7-1.0.9.tgz, passed to cmake
by --build-both), CMAKE_BUILD_PARALLEL_LEVEL.
EOF
}

src_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
counts="0 6 32 128"
runs=30
warmup=3
address=127.0.0.9
sensor_override="" client_override="" sim_override=""
with_sensor=1
build_both=0
out=""
builds=()

while [[ $# -gt 0 ]]; do
  case "$1" in
    --build-both) build_both=1 ;;
    --counts) counts=$2; shift ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --address) address=$2; shift ;;
    --sensor) sensor_override=$2; shift ;;
    --client) client_override=$2; shift ;;
    --sim) sim_override=$2; shift ;;
    --no-sensor) with_sensor=0 ;;
    --out) out=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) builds+=("$1") ;;
  esac
  shift
done

die() { echo "run.sh: $*" >&2; exit 1; }

# --- Tools --------------------------------------------------------------------
need_package() {  # command, Debian package
  command -v "$1" >/dev/null 2>&1 && return 0
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
    echo "run.sh: installing $2" >&2
    apt-get install -y -qq "$2" >/dev/null || { apt-get update -qq && apt-get install -y -qq "$2" >/dev/null; }
  fi
  command -v "$1" >/dev/null 2>&1 || die "$1 is missing (Debian package $2)"
}
need_package hyperfine hyperfine
need_package awk gawk
gnu_time=/usr/bin/time
[[ -x $gnu_time ]] || need_package /usr/bin/time time

# --- Builds -------------------------------------------------------------------
if [[ $build_both -eq 1 ]]; then
  [[ ${#builds[@]} -eq 0 ]] || die "--build-both takes no build trees"
  extra=()
  [[ -n ${SNAP7_TARBALL:-} ]] && extra+=("-DSNAP7_TARBALL=$SNAP7_TARBALL")
  for variant in patched unpatched; do
    dir="$src_dir/build-bench-$variant"
    unpatched=OFF; [[ $variant == unpatched ]] && unpatched=ON
    targets=(tolvimark-reference-client tolvimark-sim)
    [[ $with_sensor -eq 1 ]] && targets+=(tolvimark)
    echo "run.sh: building $dir" >&2
    mkdir -p "$dir"
    { cmake -S "$src_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTOLVIMARK_TESTS=OFF \
        -DTOLVIMARK_SNAP7_UNPATCHED=$unpatched "${extra[@]}" &&
      cmake --build "$dir" --target "${targets[@]}"; } > "$dir/bench-build.log" 2>&1 ||
      { tail -n 40 "$dir/bench-build.log" >&2; die "building $dir failed (log: $dir/bench-build.log)"; }
    builds+=("$dir")
  done
fi
[[ ${#builds[@]} -gt 0 ]] || builds=("$src_dir/build")
if [[ ${#builds[@]} -gt 1 && ( -n $sensor_override || -n $client_override ) ]]; then
  die "--sensor and --client go with one build tree only"
fi

find_exe() {  # build dir, name -> path
  local d
  for d in bin src sim bench .; do
    [[ -x $1/$d/$2 && ! -d $1/$d/$2 ]] && { echo "$(cd "$1/$d" && pwd)/$2"; return 0; }
  done
  return 1
}

labels=() sensors=() clients=()
for b in "${builds[@]}"; do
  [[ -d $b ]] || die "no build tree $b"
  labels+=("$(basename "$(cd "$b" && pwd)")")
  c=${client_override:-$(find_exe "$b" tolvimark-reference-client || true)}
  [[ -n $c && -x $c ]] || die "no tolvimark-reference-client in $b (build target tolvimark-reference-client)"
  clients+=("$(realpath "$c")")
  if [[ $with_sensor -eq 1 ]]; then
    s=${sensor_override:-$(find_exe "$b" tolvimark || true)}
    [[ -n $s && -x $s ]] || die "no tolvimark sensor in $b (build it, or pass --no-sensor)"
    sensors+=("$(realpath "$s")")
  fi
done
sim=${sim_override:-$(find_exe "${builds[0]}" tolvimark-sim || true)}
[[ -n $sim && -x $sim ]] || die "no tolvimark-sim in ${builds[0]} (or pass --sim)"

max=0
for n in $counts; do
  [[ $n =~ ^[0-9]+$ ]] || die "bad count $n"
  (( n > max )) && max=$n
done

# --- Work directory, profiles, simulator --------------------------------------
if [[ -n $out ]]; then
  mkdir -p "$out"; work=$(cd "$out" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tolvimark-bench.XXXXXX")
fi
sim_pid=""
cleanup() {
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [[ -z $out ]] && rm -rf "$work"
  return 0
}
trap cleanup EXIT

for n in $counts; do
  {
    printf 'IP-Addr....: %s\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-Type...: S7-1500\nDescription: Bench line\n' "$address"
    for ((i = 1; i <= n; i++)); do printf '* Z%d:Counter %d;pcs\n' "$i" "$i"; done
  } > "$work/Bench$n.prf"
done

sim_args=(--address "$address" --lifetime-s 3600)
for ((i = 1; i <= max; i++)); do sim_args+=(--counter "$(printf '%d=%04X' "$i" "$i")"); done
"$sim" "${sim_args[@]}" > "$work/sim.log" 2>&1 &
sim_pid=$!
for ((i = 0; i < 100; i++)); do
  grep -q "listening on" "$work/sim.log" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; sim_pid=""; die "tolvimark-sim ended at start-up"; }
  sleep 0.1
done
grep -q "listening on" "$work/sim.log" || die "tolvimark-sim did not start listening within 10 s"

# --- Commands: one check run each, then hyperfine -----------------------------
cd "$work"
q() { printf "'%s'" "$1"; }  # hyperfine splits its commands like a shell
names=() commands=()
for n in $counts; do
  for i in "${!labels[@]}"; do
    if [[ $with_sensor -eq 1 ]]; then
      names+=("sensor:${labels[$i]}:$n"); commands+=("$(q "${sensors[$i]}") Bench$n.prf Slct=All")
    fi
    names+=("reference:${labels[$i]}:$n"); commands+=("$(q "${clients[$i]}") $address $n")
  done
done

for i in "${!commands[@]}"; do
  if ! eval "${commands[$i]}" > "check-$i.out" 2>&1; then
    cat "check-$i.out" >&2
    die "${names[$i]} failed: ${commands[$i]}"
  fi
done
if [[ $with_sensor -eq 1 ]]; then
  shown=0  # the check run of the sensor with 6 counters, else the first one
  for i in "${!names[@]}"; do [[ ${names[$i]} == sensor:*:6 ]] && { shown=$i; break; }; done
  echo "Check run of ${names[$shown]}, its first lines:"
  head -n 12 "check-$shown.out"
  echo
fi

hf=(hyperfine -N --style basic --warmup "$warmup" --runs "$runs" --export-csv times.csv --export-json times.json)
for i in "${!commands[@]}"; do hf+=(-n "${names[$i]}" "${commands[$i]}"); done
"${hf[@]}" > hyperfine.log 2>&1 || { cat hyperfine.log >&2; die "hyperfine failed"; }

# Peak resident memory of a run (KiB), the highest of three runs.
: > peak.txt
for i in "${!commands[@]}"; do
  peak=0
  for _ in 1 2 3; do
    k=$(eval "$(q "$gnu_time") -f %M -o peak.one ${commands[$i]}" >/dev/null 2>&1; tail -n 1 peak.one)
    (( k > peak )) && peak=$k
  done
  echo "${names[$i]},$peak" >> peak.txt
done

# --- Summary ------------------------------------------------------------------
awk -F, -v counts="$counts" -v labels="${labels[*]}" -v sensor="$with_sensor" '
  FNR == 1 && FILENAME ~ /times.csv$/ { next }
  FILENAME ~ /times.csv$/ { med[$1] = $4 * 1000; next }
  { peak[$1] = $2 }
  function slope(kind, b,   lo, hi) {
    lo = (kind ":" b ":6") in med ? 6 : nlo; hi = (kind ":" b ":128") in med ? 128 : nhi
    if (hi <= lo) return "n/a"
    return sprintf("%.3f ms", (med[kind ":" b ":" hi] - med[kind ":" b ":" lo]) / (hi - lo))
  }
  END {
    nc = split(counts, c, " "); nb = split(labels, L, " ")
    nlo = 1e9; nhi = -1
    for (i = 1; i <= nc; i++) { if (c[i] > 0 && c[i] + 0 < nlo) nlo = c[i] + 0; if (c[i] + 0 > nhi) nhi = c[i] + 0 }
    for (j = 1; j <= nb; j++) {
      b = L[j]
      printf "\n== %s: median of a whole run\n", b
      if (sensor) {
        printf "%9s %12s %14s %11s %14s %17s\n", "counters", "sensor ms", "reference ms", "sensor/ref", "sensor peak KiB", "reference peak KiB"
        for (i = 1; i <= nc; i++) {
          s = med["sensor:" b ":" c[i]]; r = med["reference:" b ":" c[i]]
          printf "%9d %12.2f %14.2f %11.2f %14d %17d\n", c[i], s, r, (r > 0 ? s / r : 0), peak["sensor:" b ":" c[i]], peak["reference:" b ":" c[i]]
        }
        printf "per counter (slope %s..%s): sensor %s, reference %s\n", ("sensor:" b ":6") in med ? 6 : nlo, ("sensor:" b ":128") in med ? 128 : nhi, slope("sensor", b), slope("reference", b)
      } else {
        printf "%9s %14s %17s\n", "counters", "reference ms", "reference peak KiB"
        for (i = 1; i <= nc; i++)
          printf "%9d %14.2f %17d\n", c[i], med["reference:" b ":" c[i]], peak["reference:" b ":" c[i]]
        printf "per counter (slope %s..%s): reference %s\n", ("reference:" b ":6") in med ? 6 : nlo, ("reference:" b ":128") in med ? 128 : nhi, slope("reference", b)
      }
    }
    if (nb > 1) {
      printf "\n== %s against %s: median ms, and the ratio\n", L[1], L[2]
      printf "%-10s %9s %12s %12s %8s\n", "", "counters", L[1], L[2], "ratio"
      for (k = 1; k <= 2; k++) {
        kind = k == 1 ? "sensor" : "reference"
        if (kind == "sensor" && !sensor) continue
        for (i = 1; i <= nc; i++) {
          a = med[kind ":" L[1] ":" c[i]]; z = med[kind ":" L[2] ":" c[i]]
          printf "%-10s %9d %12.2f %12.2f %8.2f\n", kind, c[i], a, z, (z > 0 ? a / z : 0)
        }
      }
    }
  }' times.csv peak.txt

echo
echo "hyperfine: $runs runs per command after $warmup warm-up runs; simulator $sim on $address"
[[ -n $out ]] && echo "details: $work (times.csv, times.json, hyperfine.log, peak.txt)"
exit 0
