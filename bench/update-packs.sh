#!/usr/bin/env bash
# bench update-packs: torvane-update bringing an empty folder up to a generated 1 GiB client
# (400 files) published with packs and served by nginx on loopback, against one curl process
# for every pack (`curl -K`) then `xargs -P$(nproc) zstd -d`, and against today's archive peer, one
# curl process for every archive then `xargs -P$(nproc) bzip2 -d`, side by side.
# TORVANE_BENCH_QUICK=1 for a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-update-packs.XXXXXX")
. "$(dirname "$0")/lib/client.sh"
. "$(dirname "$0")/lib/update-peer.sh"

make_served_client "$(quick_scale 400)" "$(quick_scale 1073741824)" packs

"$tools/torvane-update" --help > "$work/update.help"
if grep -q -e '--no-packs' "$work/update.help"; then
  fetched="packs"
else
  fetched="archives: this torvane-update takes no packs"
fi

# The archive peer's folders and config (prepare_peer), then the pack peer's: each file's
# pack fetched to the file's path + ".zst".
prepare_peer "$url"
rm -rf "$work/peer-zstd"
mkdir -p "$work/peer-zstd"
(cd "$work/peer-zstd" && sed -n 's|/[^/]*$||p' "$work/paths" | sort -u | xargs -r -d '\n' mkdir -p)
awk -F'|' -v url="$url" -v out="$work/peer-zstd/" \
  '{ printf "url = \"%spacks/%s.zst\"\noutput = \"%s%s.zst\"\n", url, $2, out, $1 }' \
  "$work/digests" > "$work/curl-zstd.config"
warm_archives
find "$work/www/packs" -type f -exec cat {} + > /dev/null

measure_threads "$work/ours.t" "$tools/torvane-update" --url "$url" --dir "$work/ours" > "$work/ours.log"
measure "$work/zfetch.t" curl -s -K "$work/curl-zstd.config"
measure "$work/zunpack.t" bash -c 'cd "$1" && sed "s|\$|.zst|" "$2" | xargs -d "\n" -P$(nproc) -n 16 zstd -d -q --rm' \
  unpack "$work/peer-zstd" "$work/paths"
measure "$work/fetch.t" curl -s -K "$work/curl.config"
measure "$work/unpack.t" bash -c 'cd "$1" && sed "s|\$|.bz2|" "$2" | xargs -d "\n" -P$(nproc) -n 16 bzip2 -d' \
  unpack "$work/peer" "$work/paths"

# The run log is the one file ours adds (and the accepted revision, with a signed list).
for copy in ours peer-zstd peer; do
  diff -r -x torvane.log -x torvane.state -x torvane.files "$work/client" "$work/$copy" > /dev/null ||
    { echo "bench update-packs: $copy differs from the client" >&2; exit 1; }
done

read -r ours ours_cpu ours_rss < "$work/ours.t"
read -r zfetch zfetch_cpu rest < "$work/zfetch.t"
read -r zunpack zunpack_cpu rest < "$work/zunpack.t"
read -r fetch fetch_cpu rest < "$work/fetch.t"
read -r unpack unpack_cpu rest < "$work/unpack.t"
zpeer=$(awk -v a="$zfetch" -v b="$zunpack" 'BEGIN { printf "%.2f", a + b }')
peer=$(awk -v a="$fetch" -v b="$unpack" 'BEGIN { printf "%.2f", a + b }')
# bytes_of: the bytes of the files named on stdin, relative to www (xargs may run stat more than once).
bytes_of() { (cd "$work/www" && xargs -d '\n' stat -c %s) | awk '{ s += $1 } END { print s + 0 }'; }
pack_bytes=$(cut -d'|' -f2 "$work/digests" | sort -u | sed 's|^|packs/|; s|$|.zst|' | bytes_of)
archives=$(sed 's|$|.bz2|' "$work/paths" | bytes_of)

echo "torvane-update ($fetched): ${ours} s (${ours_cpu} s of CPU, peak ${ours_rss} MiB);" \
     "$(awk '/^torvane-update: / { sub(/^torvane-update: /, ""); printf "%s%s", sep, $0; sep = "; " }' "$work/ours.log")"
echo "curl -K of the packs + xargs -P$(nproc) zstd -d: ${zpeer} s (${zfetch} + ${zunpack} s;" \
     "$(awk -v a="$zfetch_cpu" -v b="$zunpack_cpu" 'BEGIN { printf "%.2f", a + b }') s of CPU) from ${pack_bytes} bytes of packs"
echo "curl -K of the archives + xargs -P$(nproc) bzip2 -d: ${peer} s (${fetch} + ${unpack} s;" \
     "$(awk -v a="$fetch_cpu" -v b="$unpack_cpu" 'BEGIN { printf "%.2f", a + b }') s of CPU) from ${archives} bytes of archives;" \
     "$(wc -l < "$work/paths") files, $(du -sb "$work/client" | cut -f1) bytes"
echo "torvane-update's most threads at once: $(cat "$work/ours.t.threads")"
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "bench update-packs: ratio against the archive peer %.2f (goal 0.3)\n", o / p }'
awk -v o="$ours" -v p="$zpeer" 'BEGIN { printf "bench update-packs: ratio %.2f (goal 1.0)\n", o / p }'
print_peak update-packs "$work/ours"
