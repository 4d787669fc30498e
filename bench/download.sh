#!/usr/bin/env bash
# bench download: DownloadFile of a 512 MiB file from nginx on loopback into a file, against
# `curl -s -o FILE` from the same server; taking turns, best of 5 each,
# timed as whole processes.
set -euo pipefail
bench="${TORVANE_BENCH_DIR:?run through scripts/bench}/bench_download"
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-download.XXXXXX")
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$work/www/game.dat.bz2"
size=$(stat -c %s "$work/www/game.dat.bz2")
cat "$work/www/game.dat.bz2" > /dev/null  # into the page cache

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
url="http://127.0.0.1:$port/game.dat.bz2"
for _ in $(seq 100); do curl -sf -r 0-0 -o /dev/null "$url" && break; sleep 0.05; done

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
