#!/usr/bin/env bash
# FileDigest against `openssl md5` on the same 1 GiB file in the page cache, best of 3 each.
# Both are timed the same way, as whole processes. Beside it, digesting in memory in pieces of
# 16 KiB: ours, libgcrypt's and `openssl speed`'s.
set -euo pipefail
bench="${TORVANE_BENCH_DIR:?}/bench_md5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/game.dat"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

# best_of CMD...: the shortest of 3 runs in seconds; the command's output goes to $work/out.
best_of() {
  local best="" start end t
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" >"$work/out"
    end=$(date +%s%N)
    t=$(( end - start ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

ours=$(best_of "$bench" "$file" 1)
our_digest=$(cut -d' ' -f1 "$work/out")
peer=$(best_of openssl md5 -r "$file")
peer_digest=$(cut -d' ' -f1 "$work/out")
if [ "$our_digest" != "$peer_digest" ]; then
  echo "bench md5: digests differ: ours $our_digest, openssl $peer_digest" >&2
  exit 1
fi
mb=$(awk -v s="$ours" 'BEGIN { printf "%.0f", 1024 / s }')
peer_mb=$(awk -v s="$peer" 'BEGIN { printf "%.0f", 1024 / s }')
echo "FileDigest: ${ours} s (${mb} MiB/s); openssl md5: ${peer} s (${peer_mb} MiB/s); digest $our_digest"
rates=$("$bench" --memory 256)
read -r memory gcrypt_memory <<< "$rates"
openssl_memory=$(openssl speed -evp md5 -bytes 16384 -seconds 2 2>/dev/null |
  awk '$1 == "md5" { sub(/k$/, "", $2); printf "%.0f", $2 * 1000 / 1048576 }')
echo "in memory, 16 KiB at a time: ours ${memory} MiB/s; libgcrypt ${gcrypt_memory} MiB/s; openssl speed ${openssl_memory} MiB/s"
awk -v a="$ours" -v b="$peer" 'BEGIN { printf "bench md5: ratio %.2f (goal 1.05)\n", a / b }'
