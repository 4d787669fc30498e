# Sourced by the whole-run benchmarks: a generated client published and served by nginx on
# loopback, the list's paths, and a timer.
#   make_served_client FILES SIZE [packs]
#                                    client in $work/client, published to $work/www and served
#                                    at $url; "/"-separated list paths in $work/paths, and
#                                    "path|md5" in $work/digests; with "packs", packs too
#   measure FILE COMMAND...          "wall cpu peak_rss_mib" of the command and its children
#   measure_threads FILE COMMAND...  as measure, and in FILE.threads the most threads one
#                                    process of the command's had at once, looked at every 10 ms
#   warm_archives                    every archive into the page cache
#   stop_started VAR                 stops the background process whose pid VAR holds, if any
#   print_peak NAME FOLDER           "bench NAME: peak ..." from the run log torvane-update left
#                                    in FOLDER: the most threads, requests and connections
# TORVANE_BENCH_QUICK=1 shrinks every client to a tenth of its files and size, for a try.
tools="${TORVANE_BUILD_DIR:?run through scripts/bench}/tools"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/static-server"
cleanup() {
  stop_static
  rm -rf "$work"
}
trap cleanup EXIT

stop_started() {
  local pid=${!1}
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  printf -v "$1" '%s' ""
}

quick_scale() {
  if [ -n "${TORVANE_BENCH_QUICK:-}" ]; then echo $(( $1 / 10 )); else echo "$1"; fi
}

make_served_client() {
  local files=$1 bytes=$2 packs=(--no-packs)
  [ "${3:-}" != packs ] || packs=()
  "$tools/torvane-sample-client" --files "$files" --size "$bytes" --seed 11 "$work/client" > /dev/null
  # The archive path races its peers: no packs to wait for, unless asked.
  "$tools/torvane-publish" "${packs[@]}" "$work/client" "$work/www" > /dev/null
  serve_static "$work/www" "$work/nginx"
  url=$static_url
  bzip2 -dc "$work/www/files.lst.bz2" | tr -d '\r' | awk -F'|' '
    /^\[files_(critical|normal)\]$/ { inside = 1; next }
    /^\[\/files_(critical|normal)\]$/ { inside = 0; next }
    inside && NF { gsub(/\\/, "/", $1); print $1 "|" tolower($2) }' > "$work/digests"
  cut -d'|' -f1 "$work/digests" > "$work/paths"
}

warm_archives() {
  (cd "$work/www" && sed 's|$|.bz2|' "$work/paths" | xargs -d '\n' cat files.lst.bz2 > /dev/null)
}

print_peak() {
  local name=$1 folder=$2
  awk -v n="$name" '
    /peak: / {
      sub(/\r$/, ""); sub(/.*peak: /, "")
      k = split($0, part, ", ")
      threads = ""; rest = ""
      for (i = 1; i <= k; i++) if (part[i] ~ /thread/) threads = part[i]; else rest = rest (rest == "" ? "" : ", ") part[i]
      line = threads == "" ? rest : threads ", " rest
    }
    END { if (line != "") printf "bench %s: peak %s\n", n, line }' "$folder/torvane.log"
}

measure() {
  local out=$1; shift
  # What earlier steps wrote reaches the disk first, so no side waits behind another's writing.
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$out.time" "$@"
  awk '{ printf "%.2f %.2f %.0f\n", $1, $2 + $3, $4 / 1024 }' "$out.time" > "$out"
}

# note_threads PID: raises threads_seen to the most threads any process below PID has now.
# Shell builtins only, in this shell, so that looking costs the measured command next to nothing.
note_threads() {
  local stack=("$1") pid task tasks kids
  while [ ${#stack[@]} -gt 0 ]; do
    pid=${stack[-1]}
    unset 'stack[-1]'
    [ -d "/proc/$pid/task" ] || continue
    tasks=("/proc/$pid/task"/*)
    [ "$pid" = "$1" ] || [ ${#tasks[@]} -le "$threads_seen" ] || threads_seen=${#tasks[@]}
    for task in "${tasks[@]}"; do
      kids=()
      { read -r -a kids < "$task/children"; } 2>/dev/null || true  # the task may be gone
      stack+=("${kids[@]}")
    done
  done
}

measure_threads() {
  local out=$1; shift
  measure "$out" "$@" &
  local runner=$! pause
  threads_seen=0
  exec {pause}<> <(:)  # read -t on it sleeps without starting a process
  while kill -0 "$runner" 2>/dev/null; do
    note_threads "$runner"
    read -r -t 0.01 -u "$pause" || true
  done
  exec {pause}<&-
  echo "$threads_seen" > "$out.threads"
  wait "$runner"
}
