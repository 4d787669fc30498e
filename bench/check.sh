#!/usr/bin/env bash
# bench check: torvane-update --full over an up-to-date client of 1 GiB (4000 files) in the
# page cache, which fetches the list and fingerprints every file, against
# `xargs -P$(nproc) md5sum` over the listed files; plain `md5sum` is shown beside. Then both
# again on two cores (`taskset -c 0,1`, where nproc is 2). TORVANE_BENCH_QUICK=1 for a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-check.XXXXXX")
. "$(dirname "$0")/lib/client.sh"

make_served_client "$(quick_scale 4000)" "$(quick_scale 1073741824)"
(cd "$work/client" && xargs -d '\n' cat < "$work/paths" > /dev/null)  # into the page cache

# compare TAG [taskset -c CPUS]: ours and the peer, each under the command given; their times in
# $work/TAG.ours.t and $work/TAG.peer.t, ours's most threads in $work/TAG.ours.t.threads.
compare() {
  local tag=$1; shift
  measure_threads "$work/$tag.ours.t" "$@" "$tools/torvane-update" --url "$url" --dir "$work/client" --full > "$work/$tag.log"
  grep -q '^torvane-update: Everything is up to date$' "$work/$tag.log" || { echo "bench check: the client was not up to date" >&2; exit 1; }
  measure "$work/$tag.peer.t" "$@" bash -c 'cd "$1" && xargs -d "\n" -P$(nproc) -n 64 md5sum < "$2" > /dev/null' peer "$work/client" "$work/paths"
}

compare all
tail -n 1 "$work/all.log"
measure "$work/plain.t" bash -c 'cd "$1" && xargs -d "\n" md5sum < "$2" > /dev/null' plain "$work/client" "$work/paths"
compare two taskset -c 0,1
read -r ours ours_cpu ours_rss < "$work/all.ours.t"
read -r peer peer_cpu rest < "$work/all.peer.t"
read -r plain plain_cpu rest < "$work/plain.t"
read -r two two_cpu rest < "$work/two.ours.t"
read -r two_peer two_peer_cpu rest < "$work/two.peer.t"

echo "torvane-update --full: ${ours} s (${ours_cpu} s of CPU, peak ${ours_rss} MiB); xargs -P$(nproc) md5sum: ${peer} s" \
     "(${peer_cpu} s of CPU); md5sum: ${plain} s; $(wc -l < "$work/paths") files, $(du -sb "$work/client" | cut -f1) bytes"
echo "on 2 cores (taskset -c 0,1): torvane-update --full: ${two} s (${two_cpu} s of CPU); xargs -P2 md5sum: ${two_peer} s" \
     "(${two_peer_cpu} s of CPU)"
echo "torvane-update's most threads at once: $(cat "$work/all.ours.t.threads") on $(nproc) cores," \
     "$(cat "$work/two.ours.t.threads") on 2 cores"
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "bench check: ratio %.2f (goal 1.0)\n", o / p }'
awk -v o="$two" -v p="$two_peer" 'BEGIN { printf "bench check (2 cores): ratio %.2f (goal 1.0)\n", o / p }'
