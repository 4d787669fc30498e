#!/usr/bin/env bash
# bench launcher-small: the Windows launcher under Wine against the native torvane-update on the
# same fresh install of 20,000 small files (80 MiB), from nginx on loopback. The launcher's
# window shows every file of the run from its own thread, so here what showing costs shows.
# It is configured for the served host with configure-launcher, started in an empty game
# folder, and timed until its run writes the final status to torvane.log. The 32-bit launcher
# where this kernel runs 32-bit programs, else the 64-bit build of the same sources. The
# Windows torvane-update under Wine on the same site tells what of the time is the engine's
# under Wine and what the window's.
# TORVANE_BENCH_QUICK=1 for a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-launcher-small.XXXXXX")
. "$(dirname "$0")/lib/client.sh"
repo=$(cd "$(dirname "$0")/.." && pwd)

preset=win32
wine --version >/dev/null 2>&1 || preset=win64
build="${TORVANE_BUILD_ROOT:-$repo/build}/$preset-bench"
(cd "$repo" && cmake --preset "$preset" -B "$build" -DTORVANE_TESTS=OFF >/dev/null &&
  cmake --build "$build" --target torvane torvane-update -j "$(nproc)" >/dev/null)

make_served_client "$(quick_scale 20000)" "$(quick_scale 83886080)"
# The launcher asks for its fixed path on the host: serve the site there.
stop_static
mkdir -p "$work/root/updater/c4"
ln -s "$work/www" "$work/root/updater/c4/rus"
serve_static "$work/root" "$work/nginx-root"
url="${static_url}updater/c4/rus/"
hostport=${url#http://}
hostport=${hostport%%/*}
"$tools/torvane-publish" configure-launcher --host "$hostport" "$build/launcher/torvane.exe" \
  "$work/torvane.exe" > /dev/null

# The native tool on the same site, in a folder of its own.
mkdir -p "$work/native"
measure "$work/native.m" "$tools/torvane-update" --url "$url" --dir "$work/native" > /dev/null

(
  . "$repo/scripts/wine-env" "$build" > /dev/null
  trap wine_env_stop EXIT
  mkdir -p "$work/game" "$work/wine-tool"
  cp "$work/torvane.exe" "$work/game/"
  (cd "$work/wine-tool" &&
    measure "$work/wine-tool.m" "${WINELOADER:-wine}" "$build/tools/torvane-update.exe" --url "$url" > /dev/null 2>&1 < /dev/null)
  launcher_run() {
    cd "$work/game"
    "${WINELOADER:-wine}" torvane.exe > /dev/null 2>&1 < /dev/null &
    local pid=$!
    # The run's last line in torvane.log is its final status; then the window is closed. The
    # loader becomes the launcher's own process, whose peak resident size is kept first.
    until [ -f torvane.log ] && grep -qE 'All the files have been updated|Update Failed' torvane.log; do
      kill -0 "$pid" 2>/dev/null || { echo "bench launcher-small: the launcher ended early" >&2; exit 1; }
      sleep 0.2
    done
    awk '/^VmHWM:/ { printf "%.0f\n", $2 / 1024 }' "/proc/$pid/status" > "$work/launcher.hwm" || true
    grep -q 'Update Failed' torvane.log && { echo "bench launcher-small: the launcher's run failed" >&2; tail -5 torvane.log >&2; exit 1; }
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  }
  export -f launcher_run
  export work
  measure "$work/launcher.m" bash -c launcher_run
)

# Every folder must equal the client.
for folder in native wine-tool game; do
  (cd "$work/$folder" && sed 's/^\([^|]*\)|\(.*\)$/\2  \1/' "$work/digests" | md5sum -c --quiet) ||
    { echo "bench launcher-small: $folder does not match the client" >&2; exit 1; }
done
read -r nw nc nr < "$work/native.m"
read -r tw tc tr < "$work/wine-tool.m"
read -r lw lc lr < "$work/launcher.m"
lp=$(cat "$work/launcher.hwm" 2>/dev/null || echo "?")
echo "native torvane-update:         ${nw}s wall, ${nc}s cpu, ${nr} MiB"
echo "torvane-update.exe under Wine: ${tw}s wall, ${tc}s cpu, ${tr} MiB"
echo "launcher under Wine:           ${lw}s wall, ${lc}s cpu, ${lr} MiB (the whole Wine process tree), ${lp} MiB peak resident (the launcher's process)"
echo "bench launcher-small: ratio $(awk -v a="$lw" -v b="$nw" 'BEGIN { printf "%.2f", a / b }') (goal 1.5)"
