#!/usr/bin/env bash
# Runs every command of docs/operators.md, in order, with the packaged tools of DIST and the
# launcher of its Windows zip, against nginx on loopback serving docs/nginx-torvane.conf. The
# guide's "settings" block is replaced by a temporary folder and the loopback host; its
# "server" block (installing the site into the system's nginx) by a private nginx started
# with the package's site file, its "remote" block (setting up an rclone remote for a mirror)
# by `rclone serve webdav` of a temporary folder on loopback, with a configuration file of
# its own.
# Usage: tests/operators_guide_test.sh DIST SAMPLE_CLIENT_PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
sample=$2
guide=$here/docs/operators.md

work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-guide.XXXXXX")
nginx_pid=""
rclone_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  # rclone ends on the signal with its status: not the test's.
  [ -n "$rclone_pid" ] && kill "$rclone_pid" 2>/dev/null && { wait "$rclone_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

dpkg-deb -x "$dist"/torvane-tools_*.deb "$work/root"
mkdir -p "$work/home"
unzip -q -j "$dist"/torvane-*-win32.zip '*/torvane.exe' -d "$work/home"
"$sample" --files 40 --size 2M --seed 11 "$work/client" >/dev/null
printf '[Engine]\r\nGameName=Lineage II\r\n' > "$work/client/system/l2.ini"
echo "a log left out" > "$work/client/system/debug.log"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
mirror_port=$(free_port)
doc=$work/root/usr/share/doc/torvane-tools

# The guide's links work where the package installs it: each relative one names a file there.
for link in $(grep -o '](\([^)#]*\)[^)]*)' "$guide" | sed 's/^](\([^)#]*\).*/\1/' | grep -v '^[a-z]*:' | sort -u); do
  [ -z "$link" ] || [ -f "$doc/$link" ] || { echo "FAIL: the guide links $link, which the package does not install beside it"; exit 1; }
done

# The guide's blocks, in order, as one script.
awk -v q='```' '
  index($0, q) == 1 && !inside { inside = 1; kind = substr($0, 4); next }
  index($0, q) == 1 && inside  { inside = 0; if (kind == "sh server") print "start_site"; if (kind == "sh remote") print "start_remote"; next }
  inside && kind == "sh" { print }
' "$guide" > "$work/guide.sh"
grep -q keygen "$work/guide.sh" && grep -q start_site "$work/guide.sh" && grep -q start_remote "$work/guide.sh" ||
  { echo "FAIL: no blocks read from $guide"; exit 1; }

start_site() {
  mkdir -p "$work/nginx"
  sed -e "s|listen 80;|listen 127.0.0.1:$port;|" -e "s|root /srv/torvane;|root $site;|" \
    "$doc/nginx-torvane.conf" > "$work/nginx/torvane.conf"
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
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  include $work/nginx/torvane.conf;
}
CONF
  /usr/sbin/nginx -t -q -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf"
  /usr/sbin/nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do curl -s -o /dev/null "http://$host/" && return 0; sleep 0.05; done
  cat "$work/nginx/error.log"
  return 1
}

start_remote() {
  mkdir -p "$work/mirror"
  printf '[m1]\ntype = webdav\nurl = http://%s/\nvendor = other\n' "$mirror" > "$work/rclone.conf"
  export RCLONE_CONFIG=$work/rclone.conf
  rclone serve webdav "$work/mirror" --addr "$mirror" -v --log-file "$work/mirror.log" &
  rclone_pid=$!
  for _ in $(seq 600); do curl -s -o /dev/null "http://$mirror/" && return 0; sleep 0.05; done
  cat "$work/mirror.log"
  return 1
}

export PATH="$work/root/usr/bin:$PATH"
export HOME="$work/home"
client=$work/client site=$work/www host=127.0.0.1:$port
mirror=127.0.0.1:$mirror_port remote=m1:updater/c4/rus
cd "$HOME"
set -x
. "$work/guide.sh"
set +x

# What the guide did, as players see it.
[ -f "$site/updater/c4/rus/files.lst.bz2.minisig" ] || { echo "FAIL: the list was not signed"; exit 1; }
minisign -V -q -p torvane.pub -m "$site/updater/c4/rus/files.lst.bz2" || { echo "FAIL: the signature does not verify"; exit 1; }
cmp "$client/system/l2.ini" player-client/system/l2.ini || { echo "FAIL: the player's copy missed the update"; exit 1; }
bzip2 -dc "$site/updater/c4/rus/torvane.exe.bz2" | cmp - ship/torvane.exe || { echo "FAIL: the new launcher is not the self entry"; exit 1; }
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://$host/updater/c4/rus/.torvane-publish-state")" = 404 ] ||
  { echo "FAIL: the publisher's state is served"; exit 1; }
# The launcher is signed, as osslsigncode sees it, trusting the guide's own certificate.
osslsigncode verify -CAfile signer.pem -in ship/torvane.exe > "$work/signature.txt" ||
  { cat "$work/signature.txt"; echo "FAIL: the shipped launcher's signature does not verify"; exit 1; }
grep -q 'Subject: /CN=My Server (test)' "$work/signature.txt" || { echo "FAIL: the launcher is signed by another"; exit 1; }
# The mirror, which missed every publish since the guide's upload, is brought up to date by
# the same command, and gets what the site serves, the publisher's own records left behind.
torvane-publish upload "$site/updater/c4/rus" "$remote" > "$work/upload.out" ||
  { cat "$work/upload.out"; echo "FAIL: the second upload failed"; exit 1; }
torvane-publish verify --public-key torvane.pub "http://$mirror/updater/c4/rus/" > "$work/mirror-verify.out" ||
  { cat "$work/mirror-verify.out"; echo "FAIL: the mirror does not verify"; exit 1; }
diff -r -x .torvane-publish-state -x .torvane-publish-earlier "$work/mirror/updater/c4/rus" "$site/updater/c4/rus" ||
  { echo "FAIL: the uploaded mirror differs from the published folder"; exit 1; }
[ ! -e "$work/mirror/updater/c4/rus/.torvane-publish-state" ] || { echo "FAIL: the publisher's state was uploaded"; exit 1; }
echo "ok: every command of the operator's guide ran"
