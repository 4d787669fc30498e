# Sourced by the benchmarks over a delay line: the served client reached through
# scripts/delay-line (25 ms each way, so every request costs a 50 ms round trip, as it does
# for a player far from the server); one whole update into an empty folder, ours against
# `curl --parallel --parallel-max 8 -K` then `xargs -P$(nproc) bzip2 -d`, side by side. Ours
# takes what the site offers (packs, and bundles of the small ones, when published with them);
# its run from the archives alone (--no-packs) is printed beside.
#   compare_latency_update NAME GOAL XARGS_BATCH
# Ours runs as a player's launcher would, with its default connection count; a second run with
# as many connections as the peer is printed beside it.
. "$(dirname "${BASH_SOURCE[0]}")/update-peer.sh"
. "$(dirname "${BASH_SOURCE[0]}")/counted-line.sh"
trap 'stop_counted_line; cleanup' EXIT

# start_delay_line PORT: sets delayed_url to the delay line in front of the loopback PORT.
start_delay_line() {
  start_counted_line "$1" "$work/delay.count"
  delayed_url="http://127.0.0.1:$counted_port/"
  curl -s -o /dev/null "$delayed_url" || { echo "the delay line did not come up" >&2; exit 1; }
}

compare_latency_update() {
  local name=$1 goal=$2 batch=$3
  start_delay_line "$static_port"
  warm_archives

  prepare_peer "$delayed_url"
  measure "$work/ours8.t" "$tools/torvane-update" --connections 8 --url "$delayed_url" --dir "$work/ours" > "$work/ours8.log"
  # The archives alone, as a site without packs (and its bundles) would serve them.
  prepare_peer "$delayed_url"
  measure "$work/archives.t" "$tools/torvane-update" --no-packs --url "$delayed_url" --dir "$work/ours" > "$work/archives.log"
  prepare_peer "$delayed_url"
  measure "$work/ours.t" "$tools/torvane-update" --url "$delayed_url" --dir "$work/ours" > "$work/ours.log"
  tail -n 2 "$work/ours.log" | head -n 1
  measure "$work/fetch.t" curl -s --no-progress-meter --parallel --parallel-max 8 -K "$work/curl.config" 2> /dev/null
  measure "$work/unpack.t" bash -c 'cd "$1" && sed "s|\$|.bz2|" "$2" | xargs -d "\n" -P$(nproc) -n "$3" bzip2 -d' \
    unpack "$work/peer" "$work/paths" "$batch"
  local ours ours_cpu ours_rss ours8 archives fetch unpack rest
  read -r ours ours_cpu ours_rss < "$work/ours.t"
  read -r ours8 rest < "$work/ours8.t"
  read -r archives rest < "$work/archives.t"
  read -r fetch rest < "$work/fetch.t"
  read -r unpack rest < "$work/unpack.t"

  # The run log is the one file ours adds.
  diff -r -x torvane.log -x torvane.files "$work/ours" "$work/peer" > /dev/null || { echo "bench $name: the two copies differ" >&2; exit 1; }
  local peer
  peer=$(awk -v a="$fetch" -v b="$unpack" 'BEGIN { printf "%.2f", a + b }')
  echo "through a 50 ms round trip: torvane-update ${ours} s (${ours_cpu} s of CPU, peak ${ours_rss} MiB;" \
       "with --connections 8: ${ours8} s; with --no-packs: ${archives} s); curl --parallel --parallel-max 8 -K + xargs -P$(nproc) bzip2 -d: ${peer} s" \
       "(${fetch} + ${unpack} s); $(wc -l < "$work/paths") files, $(du -sb "$work/peer" | cut -f1) bytes"
  awk -v n="$name" -v o="$ours" -v p="$peer" -v g="$goal" 'BEGIN { printf "bench %s: ratio %.2f (goal %s)\n", n, o / p, g }'
  print_peak "$name" "$work/ours"
}
