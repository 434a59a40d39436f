#!/usr/bin/env bash
# Regenerates every generated table (tools/gen_*.py, each writing the file
# named on its first line of output) into a temporary folder and compares it
# with the committed copy, so that a table cannot drift from its generator.
# Each generator takes one argument: the path to write.
set -euo pipefail
python=$1
root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
count=0
for gen in "$root"/tools/gen_*.py; do
  [ -e "$gen" ] || continue
  target=$("$python" "$gen" --target)
  "$python" "$gen" "$tmp/out"
  if cmp -s "$tmp/out" "$root/$target"; then
    count=$((count + 1))
  else
    echo "$target differs from what $(basename "$gen") generates" >&2
    status=1
  fi
done
echo "generated tables checked: $count"
exit $status
