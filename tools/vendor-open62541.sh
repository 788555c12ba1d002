#!/usr/bin/env bash
# open62541, the OPC UA stack, is kept in third_party/open62541: the files of
# one upstream release tag, unmodified, and third_party/open62541.tree, the
# list of them as upstream's own git tree gives it (`git ls-tree -r` of the
# tag: mode, object id, path). Neither Debian nor the package registries
# carry open62541, so the build cannot fetch it as it fetches Snap7.
#
#   tools/vendor-open62541.sh            re-create the folder and the list
#                                        from the upstream tag (needs the
#                                        network, or OPEN62541_GIT)
#   tools/vendor-open62541.sh --check    check, offline, that the folder
#                                        holds exactly the listed files,
#                                        each with its listed content
#
# OPEN62541_GIT: a local clone or mirror of the upstream repository to take
# the tag from instead of cloning it. The list's object ids are upstream's:
# `git ls-tree -r v1.4.19 -- <the paths below>` in any clone prints it.
set -euo pipefail

version=v1.4.19
commit=475716712854cf8579b3b9caf4d0cafd8c02372b
upstream=https://github.com/open62541/open62541.git
# What the build needs: the library's sources, its build files, its licence
# and notes, and doc/ (its build always reads doc/CMakeLists.txt); not its
# tests, examples or CI files.
paths=(AUTHORS CHANGELOG CMakeLists.txt FEATURES.md LICENSE LICENSE-CC0 README.md
  arch deps doc include plugins src tools)

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
folder=$root/third_party/open62541
list=$root/third_party/open62541.tree

check() {
  [ -d "$folder" ] && [ -f "$list" ] || { echo "vendor-open62541.sh: $folder or $list missing" >&2; return 1; }
  local expected=$scratch/expected actual=$scratch/actual
  # Files only: a submodule's entry (a commit) has no files here.
  awk -F'\t' '$1 !~ / commit / { split($1, f, " "); print f[3] "\t" $2 }' "$list" | LC_ALL=C sort >"$expected"
  local files
  files=$(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  paste <(sed "s|^|$folder/|" <<<"$files" | git hash-object --no-filters --stdin-paths) - <<<"$files" |
    LC_ALL=C sort >"$actual"
  if ! diff -q "$expected" "$actual" >/dev/null; then
    echo "vendor-open62541.sh: third_party/open62541 is not open62541 $version as listed:" >&2
    diff "$expected" "$actual" | head -20 >&2
    return 1
  fi
  echo "third_party/open62541: open62541 $version ($commit), $(wc -l <"$expected") files as upstream's tree lists them"
}

recreate() {
  local work=$scratch source
  if [ -n "${OPEN62541_GIT:-}" ]; then
    source=$OPEN62541_GIT
  else
    git clone --quiet --bare --depth 1 --branch "$version" "$upstream" "$work/repo.git"
    source=$work/repo.git
  fi
  [ "$(git -C "$source" rev-parse "$version^{commit}")" = "$commit" ] ||
    { echo "vendor-open62541.sh: $version is not $commit in $source" >&2; return 1; }
  rm -rf "$folder"
  mkdir -p "$folder"
  git -C "$source" archive --format=tar "$commit" -- "${paths[@]}" | tar -x -C "$folder"
  git -C "$source" ls-tree -r "$commit" -- "${paths[@]}" >"$list"
  check
}

case "${1:-}" in
  --check) check ;;
  "") recreate ;;
  *) echo "usage: tools/vendor-open62541.sh [--check]" >&2; exit 2 ;;
esac
