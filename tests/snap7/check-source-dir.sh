#!/usr/bin/env bash
# check-source-dir.sh CMAKE SOURCE_DIR ORIGIN GENERATOR CC CXX -- a build from
# a local Snap7 tree (-DSNAP7_SOURCE_DIR=) is patched as the package's is.
# ORIGIN is the tarball or the tree this build took Snap7 from; unpacked as it
# ships, it configures a throwaway build that links the sensor, and the tree
# is left as it was. A tree the patches do not apply to stops the configure
# step with one line naming the patch: one with a file that a single patch
# changes altered, and the copy the first build patched (where the first patch
# finds itself applied already). Needs no network: the sources are ORIGIN's.
set -euo pipefail
cmake=$1 source=$2 origin=$3 generator=$4 cc=$5 cxx=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

if [ -d "$origin" ]; then
  tree=$origin
else
  mkdir "$work/unpacked"
  (cd "$work/unpacked" && "$cmake" -E tar xzf "$origin")
  tree=$work/unpacked/package/deps/snap7/src
fi

# configure <build dir> <Snap7 tree>: its output in <build dir>.log.
configure() {
  "$cmake" -S "$source" -B "$1" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Debug -DTOLVIMARK_TESTS=OFF -DSNAP7_SOURCE_DIR="$2" >"$1.log" 2>&1
}
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

before=$(sums "$tree")
patched=""
if configure "$work/build" "$tree"; then
  patched=$(echo "$work"/build/_snap7/src-*/snap7)
  if "$cmake" --build "$work/build" --target tolvimark -j "$(nproc)" >"$work/build.out" 2>&1; then
    echo "ok: SNAP7_SOURCE_DIR=$tree configures, patched in $patched, and links the sensor"
  else
    tail -n 20 "$work/build.out"
    fail "the sensor does not build against SNAP7_SOURCE_DIR=$tree"
  fi
else
  cat "$work/build.log"
  fail "SNAP7_SOURCE_DIR=$tree, as it ships, does not configure"
fi
[ "$(sums "$tree")" = "$before" ] || fail "the build changed the tree SNAP7_SOURCE_DIR names"

# The one patch that changes lib/snap7_libmain.h, and the first of them all.
altered_file=lib/snap7_libmain.h
mapfile -t changing < <(grep -l "^+++ b/$altered_file" "$source"/patches/*.patch)
[ "${#changing[@]}" = 1 ] || { echo "FAIL: ${#changing[@]} patches change $altered_file, not one"; exit 1; }
first=$(printf '%s\n' "$source"/patches/*.patch | sort | head -n 1)
cp -R "$tree" "$work/altered"
echo "// altered" >"$work/altered/$altered_file"

cases=("altered:$work/altered:${changing[0]##*/}")
[ -z "$patched" ] || cases+=("patched:$patched:${first##*/}")
for c in "${cases[@]}"; do
  IFS=: read -r name dir patch <<<"$c"
  build=$work/build-$name
  if configure "$build" "$dir"; then
    fail "$name: SNAP7_SOURCE_DIR=$dir configures, though $patch does not apply to it"
    continue
  fi
  # CMake indents the line; it stands on one line of its own.
  lines=$(sed -n 's/^ *\(Snap7: patches\/\)/\1/p' "$build.log")
  if [[ $lines != "Snap7: patches/$patch does not apply to SNAP7_SOURCE_DIR=$dir; "* || $lines == *$'\n'* ]]; then
    cat "$build.log"
    fail "$name: the configure step does not stop with one line naming patches/$patch"
  else
    echo "ok: $name: $lines"
  fi
  ! compgen -G "$build/_snap7/src-*" >/dev/null || fail "$name: the half-patched copy is left for the next configure"
done
exit $status
