#!/usr/bin/env bash
# The libraries kept in third_party/, because neither Debian nor the package
# registries carry them: open62541, the OPC UA stack, and mbedTLS, its
# crypto library in the Windows build (natively it uses Debian's OpenSSL).
# Each is third_party/NAME, the files of one upstream release tag,
# unmodified, and third_party/NAME.tree, the list of them as upstream's own
# git tree gives it (`git ls-tree -r` of the tag: mode, object id, path).
#
#   tools/vendor.sh NAME           re-create third_party/NAME and its list
#                                  from the upstream tag (needs the network,
#                                  or a local clone named by NAME_GIT:
#                                  OPEN62541_GIT, MBEDTLS_GIT)
#   tools/vendor.sh --check [NAME] check, offline, that each folder holds
#                                  exactly the listed files, each with its
#                                  listed content
#
# The lists' object ids are upstream's: `git ls-tree -r TAG -- PATHS` in any
# clone of the upstream repository prints them.
set -euo pipefail

# name | tag | commit | upstream | the paths taken: the sources, the build
# files, the licence and notes; not the tests, examples or CI files.
libraries=(
  "open62541|v1.4.19|475716712854cf8579b3b9caf4d0cafd8c02372b|https://github.com/open62541/open62541.git|AUTHORS CHANGELOG CMakeLists.txt FEATURES.md LICENSE LICENSE-CC0 README.md arch deps doc include plugins src tools"
  "mbedtls|v2.28.10|2fc8413bfcb51354c8e679141b17b3f1a5942561|https://github.com/Mbed-TLS/mbedtls.git|3rdparty CMakeLists.txt ChangeLog LICENSE README.md include library pkgconfig"
)
# open62541's build always reads doc/CMakeLists.txt; mbedTLS's pkgconfig/.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

entry() {  # name -> tag commit upstream paths, in globals
  local line
  for line in "${libraries[@]}"; do
    IFS='|' read -r name tag commit upstream paths <<<"$line"
    [ "$name" = "$1" ] && return 0
  done
  echo "vendor.sh: no library '$1' (open62541, mbedtls)" >&2
  exit 2
}

check() {  # name
  entry "$1"
  local folder=$root/third_party/$name list=$root/third_party/$name.tree
  local expected=$scratch/expected actual=$scratch/actual files
  [ -d "$folder" ] && [ -f "$list" ] || { echo "vendor.sh: $folder or $list missing" >&2; return 1; }
  # Files only: a submodule's entry (a commit) has no files here.
  awk -F'\t' '$1 !~ / commit / { split($1, f, " "); print f[3] "\t" $2 }' "$list" | LC_ALL=C sort >"$expected"
  files=$(cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort)
  paste <(sed "s|^|$folder/|" <<<"$files" | git hash-object --no-filters --stdin-paths) - <<<"$files" |
    LC_ALL=C sort >"$actual"
  if ! diff -q "$expected" "$actual" >/dev/null; then
    echo "vendor.sh: third_party/$name is not $name $tag as listed:" >&2
    diff "$expected" "$actual" | head -20 >&2
    return 1
  fi
  echo "third_party/$name: $name $tag ($commit), $(wc -l <"$expected") files as upstream's tree lists them"
}

recreate() {  # name
  entry "$1"
  local folder=$root/third_party/$name list=$root/third_party/$name.tree
  local variable source
  variable=$(tr '[:lower:]' '[:upper:]' <<<"$name")_GIT
  source=${!variable:-}
  if [ -z "$source" ]; then
    source=$scratch/$name.git
    git clone --quiet --bare --depth 1 --branch "$tag" "$upstream" "$source"
  fi
  [ "$(git -C "$source" rev-parse "$tag^{commit}")" = "$commit" ] ||
    { echo "vendor.sh: $tag is not $commit in $source" >&2; return 1; }
  rm -rf "$folder"
  mkdir -p "$folder"
  # shellcheck disable=SC2086 # the paths, blank-separated
  git -C "$source" archive --format=tar "$commit" -- $paths | tar -x -C "$folder"
  # shellcheck disable=SC2086
  git -C "$source" ls-tree -r "$commit" -- $paths >"$list"
  check "$name"
}

case "${1:-}" in
  --check)
    if [ -n "${2:-}" ]; then
      check "$2"
    else
      for line in "${libraries[@]}"; do check "${line%%|*}"; done
    fi
    ;;
  "" | -*) echo "usage: tools/vendor.sh NAME | --check [NAME]" >&2; exit 2 ;;
  *) recreate "$1" ;;
esac
