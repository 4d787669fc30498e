#!/usr/bin/env bash
# bench extract: ExtractFile of a 256 MiB archive of mixed contents (random bytes, text, long
# runs) against `bzip2 -dc ARCHIVE > FILE` and `lbzip2 -dc -n2 ARCHIVE > FILE` (two threads,
# its own decoder); taking turns, best of 3 each, timed as whole processes, with their CPU time
# (user + system). Ours removes its archive, so each of its runs gets a fresh copy first. Two
# ratios: against lbzip2 (extract-lbzip2), then against bzip2 (extract, the last line).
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

# measure COMMAND...: prints "wall cpu" seconds of the command and its children.
measure() {
  local TIMEFORMAT='%R %U %S' times
  times=$( { time "$@" > /dev/null ; } 2>&1 )
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$times"
}
ours_run() { "$bench" "$work/ours.dat.bz2" "$work/ours.dat" > "$work/log"; }
bzip2_run() { bzip2 -dc "$work/game.dat.bz2" > "$work/bzip2.dat"; }
lbzip2_run() { lbzip2 -dc -n2 "$work/game.dat.bz2" > "$work/lbzip2.dat"; }

# best NAME WALL CPU: keeps the fastest run of NAME (and its CPU time).
declare -A wall cpu
best() {
  if [ -z "${wall[$1]:-}" ] || awk -v a="$2" -v b="${wall[$1]}" 'BEGIN { exit !(a < b) }'; then
    wall[$1]=$2 cpu[$1]=$3
  fi
}
for _ in 1 2 3; do
  rm -f "$work/ours.dat" "$work/bzip2.dat" "$work/lbzip2.dat"
  cp "$work/game.dat.bz2" "$work/ours.dat.bz2"
  best ours $(measure ours_run)
  cmp -s "$work/ours.dat" "$work/game.dat" || { echo "bench extract: our output differs" >&2; exit 1; }
  [ ! -e "$work/ours.dat.bz2" ] || { echo "bench extract: the archive was left" >&2; exit 1; }
  best bzip2 $(measure bzip2_run)
  cmp -s "$work/bzip2.dat" "$work/game.dat" || { echo "bench extract: bzip2's output differs" >&2; exit 1; }
  best lbzip2 $(measure lbzip2_run)
  cmp -s "$work/lbzip2.dat" "$work/game.dat" || { echo "bench extract: lbzip2's output differs" >&2; exit 1; }
done
read -r steps peak < "$work/log"
mb() { awk -v s="$1" -v n="$size" 'BEGIN { printf "%.1f", n / 1048576 / s }'; }
echo "archive ${archive_size} bytes, ${size} bytes unpacked"
echo "ExtractFile: ${wall[ours]} s (${cpu[ours]} s of CPU, $(mb "${wall[ours]}") MiB/s of output, ${steps} main-thread steps, peak memory $((peak / 1024)) MiB)"
echo "bzip2 -dc: ${wall[bzip2]} s (${cpu[bzip2]} s of CPU, $(mb "${wall[bzip2]}") MiB/s)"
echo "lbzip2 -dc -n2: ${wall[lbzip2]} s (${cpu[lbzip2]} s of CPU, $(mb "${wall[lbzip2]}") MiB/s)"
awk -v a="${wall[ours]}" -v b="${wall[lbzip2]}" 'BEGIN { printf "bench extract-lbzip2: ratio %.2f (goal 1.3)\n", a / b }'
awk -v a="${wall[ours]}" -v b="${wall[bzip2]}" 'BEGIN { printf "bench extract: ratio %.2f (goal 0.6)\n", a / b }'
