#!/usr/bin/env bash
# bench check: torvane-update --full over an up-to-date client of 1 GiB (4000 files) in the
# page cache, which fetches the list and fingerprints every file, against
# `xargs -P$(nproc) md5sum` over the listed files; plain `md5sum` is shown beside.
# TORVANE_BENCH_QUICK=1 for a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-check.XXXXXX")
. "$(dirname "$0")/lib/client.sh"

make_served_client "$(quick_scale 4000)" "$(quick_scale 1073741824)"
(cd "$work/client" && xargs -d '\n' cat < "$work/paths" > /dev/null)  # into the page cache

measure "$work/ours.t" "$tools/torvane-update" --url "$url" --dir "$work/client" --full > "$work/ours.log"
tail -n 1 "$work/ours.log"
grep -q '^torvane-update: Everything is up to date$' "$work/ours.log" || { echo "bench check: the client was not up to date" >&2; exit 1; }
measure "$work/peer.t" bash -c 'cd "$1" && xargs -d "\n" -P$(nproc) -n 64 md5sum < "$2" > /dev/null' peer "$work/client" "$work/paths"
measure "$work/plain.t" bash -c 'cd "$1" && xargs -d "\n" md5sum < "$2" > /dev/null' plain "$work/client" "$work/paths"
read -r ours ours_cpu ours_rss < "$work/ours.t"
read -r peer peer_cpu rest < "$work/peer.t"
read -r plain plain_cpu rest < "$work/plain.t"

echo "torvane-update --full: ${ours} s (${ours_cpu} s of CPU, peak ${ours_rss} MiB); xargs -P$(nproc) md5sum: ${peer} s" \
     "(${peer_cpu} s of CPU); md5sum: ${plain} s; $(wc -l < "$work/paths") files, $(du -sb "$work/client" | cut -f1) bytes"
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "bench check: ratio %.2f (goal 1.0)\n", o / p }'
