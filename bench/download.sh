#!/usr/bin/env bash
# bench download: DownloadFile of a 512 MiB file from nginx on loopback into a file, against
# `curl -s -o FILE` from the same server; taking turns, best of 5 each,
# timed as whole processes.
set -euo pipefail
bench="${TORVANE_BENCH_DIR:?run through scripts/bench}/bench_download"
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-download.XXXXXX")
. "$(dirname "$0")/../scripts/static-server"
cleanup() {
  stop_static
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$work/www/game.dat.bz2"
cat "$work/www/game.dat.bz2" > /dev/null  # into the page cache
serve_static "$work/www" "$work/nginx"
url="${static_url}game.dat.bz2"

# run_once CMD...: one run in nanoseconds; it writes $work/out.bin afresh.
run_once() {
  local start end
  rm -f "$work/out.bin"
  start=$(date +%s%N)
  "$@" > "$work/log"
  end=$(date +%s%N)
  echo $(( end - start ))
}

# Ours and curl take turns, so that a busy moment of the machine hits both alike; best of 5.
ours_ns="" peer_ns=""
for _ in 1 2 3 4 5; do
  t=$(run_once "$bench" "$url" "$work/out.bin")
  read -r our_bytes our_steps < "$work/log"
  cmp -s "$work/out.bin" "$work/www/game.dat.bz2" || { echo "bench download: our copy differs" >&2; exit 1; }
  if [ -z "$ours_ns" ] || [ "$t" -lt "$ours_ns" ]; then ours_ns=$t; fi
  t=$(run_once curl -s -o "$work/out.bin" "$url")
  cmp -s "$work/out.bin" "$work/www/game.dat.bz2" || { echo "bench download: curl's copy differs" >&2; exit 1; }
  if [ -z "$peer_ns" ] || [ "$t" -lt "$peer_ns" ]; then peer_ns=$t; fi
done
ours=$(awk -v ns="$ours_ns" 'BEGIN { printf "%.4f", ns / 1e9 }')
peer=$(awk -v ns="$peer_ns" 'BEGIN { printf "%.4f", ns / 1e9 }')

mb=$(awk -v s="$ours" 'BEGIN { printf "%.0f", 512 / s }')
peer_mb=$(awk -v s="$peer" 'BEGIN { printf "%.0f", 512 / s }')
echo "DownloadFile: ${ours} s (${mb} MiB/s, ${our_steps} main-thread steps for ${our_bytes} bytes); curl -o: ${peer} s (${peer_mb} MiB/s)"
awk -v a="$ours" -v b="$peer" 'BEGIN { printf "bench download: ratio %.2f (goal 1.1)\n", a / b }'
