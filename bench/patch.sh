#!/usr/bin/env bash
# bench patch: a player's up-to-date copy of a generated client (300 files, 256 MiB) brought
# to its next patch (bench/lib/patch-client.py: files rewritten, edited in place, added,
# removed, renamed), published with packs into the same folder and served by nginx, through a
# delay line (50 ms round trip); against `rsync -rcz --delete` from an rsync daemon of the
# patched client through a delay line of its own, side by side: -c, since ours decides by every
# file's MD5, not by size and time, and rsync's copy is checked against the patched client as
# ours is. Ours is counted at its delay line, both ways; rsync by its --stats. Runs of ours
# with --connections 8 and, when the updater has that flag, with --no-packs are printed beside
# them. TORVANE_BENCH_QUICK=1 for a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-patch.XXXXXX")
. "$(dirname "$0")/lib/client.sh"
. "$(dirname "$0")/lib/counted-line.sh"
repo=$(cd "$(dirname "$0")/.." && pwd)

rsync_pid=""
trap 'stop_counted_line; stop_started rsync_pid; cleanup' EXIT

# start_rsyncd FOLDER: an rsync daemon on loopback serving FOLDER read-only as the module
# "client"; sets rsync_port.
start_rsyncd() {
  rsync_port=$(free_port)
  cat > "$work/rsyncd.conf" <<CONF
use chroot = no
uid = $(id -u)
gid = $(id -g)
log file = $work/rsyncd.log
[client]
  path = $1
  read only = yes
CONF
  rsync --daemon --no-detach --address=127.0.0.1 --port "$rsync_port" --config="$work/rsyncd.conf" &
  rsync_pid=$!
  for _ in $(seq 100); do
    rsync "rsync://127.0.0.1:$rsync_port/" > /dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "the rsync daemon did not come up:" >&2
  cat "$work/rsyncd.log" >&2
  return 1
}

# said LOG: the lines the updater's run ended with, joined.
said() { awk '/^torvane-update: / { sub(/^torvane-update: /, ""); printf "%s%s", sep, $0; sep = "; " }' "$1"; }

# files_below DIR: the relative paths of DIR's files, sorted.
files_below() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# run_ours NAME DIR [FLAG...]: torvane-update over DIR through a fresh delay line; sets
# ours_bytes (both ways at the line), ours_sent, ours_received, ours_time, ours_cpu, ours_rss.
run_ours() {
  local name=$1 dir=$2; shift 2
  start_counted_line "$static_port" "$work/$name.count"
  measure "$work/$name.t" "$tools/torvane-update" "$@" --revision "$old_rev" \
    --url "http://127.0.0.1:$counted_port/" --dir "$dir" > "$work/$name.log"
  stop_counted_line
  read -r ours_sent ours_received < "$work/$name.count"
  ours_bytes=$((ours_sent + ours_received))
  read -r ours_time ours_cpu ours_rss < "$work/$name.t"
}

# check_ours DIR: DIR holds what the patched client holds. The launcher never deletes a
# player's files, so what the patch removed or renamed away stays; those are taken out first.
check_ours() {
  local dir=$1
  (cd "$dir" && LC_ALL=C comm -23 "$work/old.files" "$work/new.files" | xargs -r -d '\n' rm -f)
  find "$dir" -mindepth 1 -type d -empty -delete
  diff -r -x torvane.log -x torvane.state -x torvane.files "$work/client" "$dir" > "$work/$(basename "$dir").diff" ||
    { echo "bench patch: $dir differs from the patched client" >&2; head "$work/$(basename "$dir").diff" >&2; exit 1; }
}

# An updater that knows packs takes --no-packs, and is run with it too, on a copy of its own.
"$tools/torvane-update" --help > "$work/update.help"
if grep -q -e '--no-packs' "$work/update.help"; then
  fetched="packs"
  copies=(ours ours8 ours-archives peer)
else
  fetched="archives: this torvane-update takes no packs"
  copies=(ours ours8 peer)
fi

# The old version, published with packs (the default) and served; the players' copies of it.
# Ours are a folder the updater brought to that version, as a player's is: with the table of
# its list (torvane.files), by which a renamed file is copied rather than fetched. rsync's is
# the client as it was.
"$tools/torvane-sample-client" --files "$(quick_scale 300)" --size "$(quick_scale 268435456)" --seed 11 "$work/client" > /dev/null
"$tools/torvane-publish" "$work/client" "$work/www" > /dev/null
old_rev=$(bzip2 -dc "$work/www/files.lst.bz2" | tr -d '\r' | awk -F'|' '$1 == "Rev" { print $2 }')
files_below "$work/client" > "$work/old.files"
serve_static "$work/www" "$work/nginx"
cp -a "$work/client" "$work/player"
"$tools/torvane-update" --url "$static_url" --dir "$work/player" > "$work/player.log"
for copy in "${copies[@]}"; do
  if [ "$copy" = peer ]; then cp -a "$work/client" "$work/$copy"; else cp -a "$work/player" "$work/$copy"; fi
done

# The patch, published into the same folder.
python3 "$repo/bench/lib/patch-client.py" --seed 5 "$work/client" > "$work/patch.log"
"$tools/torvane-publish" "$work/client" "$work/www" > /dev/null
files_below "$work/client" > "$work/new.files"
bzip2 -dc "$work/www/files.lst.bz2" | tr -d '\r' > "$work/files.lst"
grep -q '^Packs|1$' "$work/files.lst" || { echo "bench patch: the list does not say Packs|1" >&2; exit 1; }
start_rsyncd "$work/client"

# Everything either side reads starts in the page cache.
(cd "$work" && find www client "${copies[@]}" -type f -exec cat {} + > /dev/null)

run_ours ours "$work/ours"
ours=("$ours_bytes" "$ours_sent" "$ours_received" "$ours_time" "$ours_cpu" "$ours_rss")
start_counted_line "$rsync_port" "$work/rsync.count"
measure "$work/rsync.t" rsync -rcz --delete --stats "rsync://127.0.0.1:$counted_port/client/" "$work/peer/" > "$work/rsync.log"
stop_counted_line
run_ours ours8 "$work/ours8" --connections 8
ours8=("$ours_bytes" "$ours_time")
if [ "$fetched" = packs ]; then
  run_ours ours-archives "$work/ours-archives" --no-packs
fi

rsync_sent=$(awk -F': ' '/^Total bytes sent:/ { gsub(/,/, "", $2); print $2 + 0 }' "$work/rsync.log")
rsync_received=$(awk -F': ' '/^Total bytes received:/ { gsub(/,/, "", $2); print $2 + 0 }' "$work/rsync.log")
rsync_bytes=$((rsync_sent + rsync_received))
read -r rsync_line_sent rsync_line_received < "$work/rsync.count"
read -r rsync_time rest < "$work/rsync.t"

diff -r "$work/client" "$work/peer" > /dev/null || { echo "bench patch: rsync's copy differs from the patched client" >&2; exit 1; }
check_ours "$work/ours"
check_ours "$work/ours8"
[ "$fetched" != packs ] || check_ours "$work/ours-archives"

sed 's/^patch-client: /the patch: /' "$work/patch.log" | paste -sd ';' | sed 's/;the patch: /; /g'
echo "torvane-update ($fetched): ${ours[0]} bytes through the delay line (${ours[1]} sent, ${ours[2]} received)" \
     "in ${ours[3]} s (${ours[4]} s of CPU, peak ${ours[5]} MiB); $(said "$work/ours.log")"
echo "torvane-update --connections 8: ${ours8[0]} bytes through the delay line in ${ours8[1]} s"
echo "rsync -rcz --delete: ${rsync_bytes} bytes (${rsync_sent} sent, ${rsync_received} received by its --stats;" \
     "$((rsync_line_sent + rsync_line_received)) at its delay line) in ${rsync_time} s"
if [ "$fetched" = packs ]; then
  echo "torvane-update --no-packs: ${ours_bytes} bytes through the delay line in ${ours_time} s" \
       "(${ours_cpu} s of CPU); $(said "$work/ours-archives.log")"
fi
awk -v o="${ours[0]}" -v p="$rsync_bytes" 'BEGIN { printf "bench patch: bytes ratio %.2f (goal 0.8)\n", o / p }'
awk -v o="${ours[3]}" -v p="$rsync_time" 'BEGIN { printf "bench patch: ratio %.2f (goal 0.8)\n", o / p }'
