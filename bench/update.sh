#!/usr/bin/env bash
# bench update: torvane-update bringing an empty folder up to a generated 1 GiB client (3000
# files) served by nginx on loopback, against a shell loop of `curl -s URL | bzip2 -dc > file`
# over the same list. The loop gets its folders made beforehand; ours makes its own and checks
# the list first, as the launcher does.
set -euo pipefail
tools="${TORVANE_BUILD_DIR:?run through scripts/bench}/tools"
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-update.XXXXXX")
. "$(dirname "$0")/../scripts/static-server"
cleanup() {
  stop_static
  rm -rf "$work"
}
trap cleanup EXIT

# measure FILE COMMAND...: "wall user+sys" seconds of the command and its children into FILE.
measure() {
  local measure_out=$1; shift
  local TIMEFORMAT='%R %U %S'
  { time "$@" ; } 2> "$measure_out.time"
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$measure_out.time" > "$measure_out"
}
peer_loop() { while IFS= read -r path; do curl -s "$url$path.bz2" | bzip2 -dc > "$work/peer/$path"; done < "$work/paths"; }

# TORVANE_BENCH_SIZE and TORVANE_BENCH_FILES shrink the client for a quick look.
"$tools/torvane-sample-client" --files "${TORVANE_BENCH_FILES:-3000}" --size "${TORVANE_BENCH_SIZE:-1G}" --seed 11 "$work/client"
"$tools/torvane-publish" "$work/client" "$work/www" > /dev/null

serve_static "$work/www" "$work/nginx"
url=$static_url

# The list's paths, for the loop; and its folders, made before the clock starts.
bzip2 -dc "$work/www/files.lst.bz2" | tr -d '\r' | awk -F'|' '
  /^\[files_(critical|normal)\]$/ { inside = 1; next }
  /^\[\/files_(critical|normal)\]$/ { inside = 0; next }
  inside && NF { gsub(/\\/, "/", $1); print $1 }' > "$work/paths"
mkdir -p "$work/ours" "$work/peer"
(cd "$work/peer" && sed -n 's|/[^/]*$||p' "$work/paths" | sort -u | xargs -r mkdir -p)
cat "$work"/www/*.bz2 $(sed "s|^|$work/www/|; s|$|.bz2|" "$work/paths") > /dev/null  # archives in the page cache

measure "$work/ours.t" "$tools/torvane-update" --url "$url" --dir "$work/ours" > "$work/ours.log"
tail -n 2 "$work/ours.log" | head -n 1
measure "$work/peer.t" peer_loop
read -r ours ours_cpu < "$work/ours.t"
read -r peer peer_cpu < "$work/peer.t"

diff -r "$work/ours" "$work/peer" > /dev/null || { echo "bench update: the two copies differ" >&2; exit 1; }
echo "torvane-update: ${ours} s (${ours_cpu} s of CPU); curl | bzip2 -dc file by file: ${peer} s (${peer_cpu} s of CPU; $(wc -l < "$work/paths") files)"
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "bench update: ratio %.2f (goal 1.1)\n", o / p }'
