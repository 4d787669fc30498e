#!/usr/bin/env bash
# bench publish: torvane-publish over a generated 1 GiB client (3000 files of mixed
# compressibility) against `bzip2 -9` over the same files one after another. Both read the
# files from the page cache; ours also fingerprints every file and writes the list.
set -euo pipefail
tools="${TORVANE_BUILD_DIR:?run through scripts/bench}/tools"
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-publish.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

"$tools/torvane-sample-client" --files 3000 --size 1G --seed 11 "$work/client"
cd "$work/client"
find . -type f | sort > "$work/files"
find . -type d | (cd "$work" && mkdir -p peer && cd peer && xargs mkdir -p)
cat $(cat "$work/files") > /dev/null  # both sides start from the page cache

start=$(now)
"$tools/torvane-publish" "$work/client" "$work/ours" > "$work/ours.log"
ours=$(seconds "$start" "$(now)")
tail -n 2 "$work/ours.log" | head -n 1

start=$(now)
while IFS= read -r file; do bzip2 -9 -c "$file" > "$work/peer/$file.bz2"; done < "$work/files"
peer=$(seconds "$start" "$(now)")

echo "torvane-publish: ${ours} s on $(nproc) core(s); bzip2 -9 file by file: ${peer} s ($(du -sh "$work/peer" | cut -f1) of archives)"
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "bench publish: ratio %.2f (goal 0.6)\n", o / p }'
