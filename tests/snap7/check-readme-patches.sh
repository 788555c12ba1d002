#!/usr/bin/env bash
# check-readme-patches.sh README PATCH_DIR -- the README's list of the changes
# the build applies to Snap7 names every patch of PATCH_DIR once, and no
# other file.
set -euo pipefail
readme=$1 dir=$2
listed=$(sed -n 's/^- `\([0-9]*-[^`]*\.patch\)`: .*/\1/p' "$readme" | sort)
present=$(cd "$dir" && printf '%s\n' *.patch | sort)
if [ "$listed" != "$present" ]; then
  echo "$readme: its list of patches is not the files of $dir:"
  diff <(echo "$listed") <(echo "$present") | sed -n 's/^< /  listed, but no such file (or listed twice): /p; s/^> /  not listed: /p'
  exit 1
fi
echo "$readme lists the $(wc -l <<<"$present") patches of $dir"
