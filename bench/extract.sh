#!/usr/bin/env bash
# bench extract: ExtractFile of a 256 MiB archive of mixed contents (random bytes, text, long
# runs) against `bzip2 -dc ARCHIVE > FILE`; taking turns, best of 3 each, timed as whole
# processes. Ours removes its archive, so each of its runs gets a fresh copy first.
set -euo pipefail
bench="${TORVANE_BENCH_DIR:?run through scripts/bench}/bench_extract"
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-extract.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 64 pieces of 4 MiB: 1 MiB random, 2 MiB base64 text, 1 MiB of a repetitive table. (head
# closes its pipes early: no pipefail here.)
set +o pipefail
for i in $(seq 64); do
  head -c $((1024 * 1024)) /dev/urandom
  head -c $((1536 * 1024)) /dev/urandom | base64 -w 76 | head -c $((2 * 1024 * 1024))
  seq -f "item %08g|0123456789abcdef0123456789abcdef|4096" $((i * 100000)) $((i * 100000 + 30000)) | head -c $((1024 * 1024))
done > "$work/game.dat"
set -o pipefail
size=$(stat -c %s "$work/game.dat")
bzip2 -9 -c "$work/game.dat" > "$work/game.dat.bz2"
archive_size=$(stat -c %s "$work/game.dat.bz2")

run_once() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $(( end - start ))
}
peer_run() { bzip2 -dc "$work/game.dat.bz2" > "$work/peer.dat"; }
our_run() { "$bench" "$work/ours.dat.bz2" "$work/ours.dat" > "$work/log"; }

ours_ns="" peer_ns=""
for _ in 1 2 3; do
  rm -f "$work/ours.dat" "$work/peer.dat"
  cp "$work/game.dat.bz2" "$work/ours.dat.bz2"
  t=$(run_once our_run)
  cmp -s "$work/ours.dat" "$work/game.dat" || { echo "bench extract: our output differs" >&2; exit 1; }
  [ ! -e "$work/ours.dat.bz2" ] || { echo "bench extract: the archive was left" >&2; exit 1; }
  if [ -z "$ours_ns" ] || [ "$t" -lt "$ours_ns" ]; then ours_ns=$t; fi
  t=$(run_once peer_run)
  cmp -s "$work/peer.dat" "$work/game.dat" || { echo "bench extract: bzip2's output differs" >&2; exit 1; }
  if [ -z "$peer_ns" ] || [ "$t" -lt "$peer_ns" ]; then peer_ns=$t; fi
done
steps=$(cat "$work/log")
ours=$(awk -v ns="$ours_ns" 'BEGIN { printf "%.4f", ns / 1e9 }')
peer=$(awk -v ns="$peer_ns" 'BEGIN { printf "%.4f", ns / 1e9 }')
mb=$(awk -v s="$ours" -v n="$size" 'BEGIN { printf "%.1f", n / 1048576 / s }')
peer_mb=$(awk -v s="$peer" -v n="$size" 'BEGIN { printf "%.1f", n / 1048576 / s }')
echo "ExtractFile: ${ours} s (${mb} MiB/s of output, ${steps} main-thread steps, archive ${archive_size} bytes); bzip2 -dc: ${peer} s (${peer_mb} MiB/s)"
awk -v a="$ours" -v b="$peer" 'BEGIN { printf "bench extract: ratio %.2f (goal 1.05)\n", a / b }'
