#!/usr/bin/env bash
# bench publish: torvane-publish --no-packs over a generated 1 GiB client (3000 files of mixed
# compressibility) against `bzip2 -9` over the same files one after another, and what packs
# add to it in time and bytes. Both read the
# files from the page cache; ours also fingerprints every file and writes the list.
set -euo pipefail
tools="${TORVANE_BUILD_DIR:?run through scripts/bench}/tools"
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-publish.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure FILE COMMAND...: "wall user+sys" seconds of the command and its children into FILE.
measure() {
  local measure_out=$1; shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" ; } 2> "$measure_out.time"
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$measure_out.time" > "$measure_out"
}
peer_loop() { while IFS= read -r file; do bzip2 -9 -c "$file" > "$work/peer/$file.bz2"; done < "$work/files"; }

# TORVANE_BENCH_SIZE and TORVANE_BENCH_FILES shrink the client for a quick look.
"$tools/torvane-sample-client" --files "${TORVANE_BENCH_FILES:-3000}" --size "${TORVANE_BENCH_SIZE:-1G}" --seed 11 "$work/client"
cd "$work/client"
find . -type f | sort > "$work/files"
find . -type d | (cd "$work" && mkdir -p peer && cd peer && xargs mkdir -p)
cat $(cat "$work/files") > /dev/null  # both sides start from the page cache

# The archives alone race bzip2; the default publish, packs included, is timed beside it.
measure "$work/ours.t" "$tools/torvane-publish" --no-packs "$work/client" "$work/ours" > "$work/ours.log"
grep "^torvane-publish: [0-9]* files" "$work/ours.log"
measure "$work/packs.t" "$tools/torvane-publish" "$work/client" "$work/with-packs" > "$work/packs.log"
measure "$work/peer.t" peer_loop
read -r ours ours_cpu < "$work/ours.t"
read -r packs packs_cpu < "$work/packs.t"
read -r peer peer_cpu < "$work/peer.t"

archive_bytes=$(find "$work/ours" -name '*.bz2' ! -name files.lst.bz2 -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
pack_bytes=$(du -sb "$work/with-packs/packs" | cut -f1)
echo "torvane-publish --no-packs: ${ours} s (${ours_cpu} s of CPU, $(nproc) cores); bzip2 -9 file by file: ${peer} s (${peer_cpu} s of CPU; $(du -sh "$work/peer" | cut -f1) of archives)"
awk -v t="$packs" -v o="$ours" -v pb="$pack_bytes" -v ab="$archive_bytes" 'BEGIN {
  printf "with packs and bundles (the default): %.2f s, %.2fx the time of --no-packs; packs and bundles %d bytes, %.2fx the archives (%d bytes)\n", t, t / o, pb, pb / ab, ab }'
grep "^torvane-publish: \(bundles\|packs and bundles\)" "$work/packs.log" || true
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "bench publish: ratio %.2f (goal 0.6)\n", o / p }'
# What packs and bundles add: their bytes beside the archives', the publish's time beside --no-packs.
awk -v pb="$pack_bytes" -v ab="$archive_bytes" 'BEGIN { printf "bench publish: packs+bundles bytes ratio %.2f (goal 1.3)\n", pb / ab }'
awk -v t="$packs" -v o="$ours" 'BEGIN { printf "bench publish: packs+bundles time ratio %.2f (goal 3)\n", t / o }'
