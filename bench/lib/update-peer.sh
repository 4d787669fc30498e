# Sourced by bench/update.sh and bench/update-small.sh: one whole update into an empty folder,
# ours against the strongest simple shell pipeline, side by side.
#   compare_update NAME GOAL XARGS_BATCH
# The peer is one curl process fetching every archive over one connection (a -K config of
# url/output pairs), then `xargs -P$(nproc) bzip2 -d` over the archives. Its folders are made before
# the clock starts; ours makes its own and checks the list first, as the launcher does.
# prepare_peer URL: empty folders for both sides, the peer's folders made, and its curl config
# of url/output pairs for every archive under URL in $work/curl.config.
prepare_peer() {
  local base=$1
  rm -rf "$work/ours" "$work/peer"
  mkdir -p "$work/ours" "$work/peer"
  (cd "$work/peer" && sed -n 's|/[^/]*$||p' "$work/paths" | sort -u | xargs -r -d '\n' mkdir -p)
  awk -v url="$base" -v out="$work/peer/" '{ printf "url = \"%s%s.bz2\"\noutput = \"%s%s.bz2\"\n", url, $0, out, $0 }' \
    "$work/paths" > "$work/curl.config"
}

compare_update() {
  local name=$1 goal=$2 batch=$3
  prepare_peer "$url"
  warm_archives

  measure_threads "$work/ours.t" "$tools/torvane-update" --url "$url" --dir "$work/ours" > "$work/ours.log"
  tail -n 2 "$work/ours.log" | head -n 1
  measure "$work/fetch.t" curl -s -K "$work/curl.config"
  measure "$work/unpack.t" bash -c 'cd "$1" && sed "s|\$|.bz2|" "$2" | xargs -d "\n" -P$(nproc) -n "$3" bzip2 -d' \
    unpack "$work/peer" "$work/paths" "$batch"
  local ours ours_cpu ours_rss fetch fetch_cpu unpack unpack_cpu rest
  read -r ours ours_cpu ours_rss < "$work/ours.t"
  read -r fetch fetch_cpu rest < "$work/fetch.t"
  read -r unpack unpack_cpu rest < "$work/unpack.t"

  # The run log is the one file ours adds.
  diff -r -x torvane.log -x torvane.files "$work/ours" "$work/peer" > /dev/null || { echo "bench $name: the two copies differ" >&2; exit 1; }
  local peer peer_cpu archives
  peer=$(awk -v a="$fetch" -v b="$unpack" 'BEGIN { printf "%.2f", a + b }')
  peer_cpu=$(awk -v a="$fetch_cpu" -v b="$unpack_cpu" 'BEGIN { printf "%.2f", a + b }')
  # Summed over every batch xargs makes: du's own total covers only the last one.
  archives=$(cd "$work/www" && sed 's|$|.bz2|' "$work/paths" | xargs -d '\n' stat -c %s | awk '{ s += $1 } END { print s }')
  echo "torvane-update: ${ours} s (${ours_cpu} s of CPU, peak ${ours_rss} MiB); curl -K + xargs -P$(nproc) bzip2 -d: ${peer} s" \
       "(${fetch} + ${unpack} s; ${peer_cpu} s of CPU); $(wc -l < "$work/paths") files, $(du -sb "$work/peer" | cut -f1) bytes" \
       "from ${archives} bytes of archives"
  echo "torvane-update's most threads at once: $(cat "$work/ours.t.threads")"
  awk -v o="$ours_cpu" -v p="$unpack_cpu" 'BEGIN { printf "CPU: ours %.2f s, bzip2 -d %.2f s over the same archives: %.2fx (goal 1.1)\n", o, p, o / p }'
  awk -v n="$name" -v o="$ours" -v p="$peer" -v g="$goal" 'BEGIN { printf "bench %s: ratio %.2f (goal %s)\n", n, o / p, g }'
  print_peak "$name" "$work/ours"
}
