#!/usr/bin/env bash
# The Windows updater under Wine and the native one exclude each other from a game folder: while
# one of them holds a run there (its list request kept waiting by a server that answers only
# when told), the other gives up with "another update run is using this game folder" and
# touches nothing; once the holder is done, the folder is free again and no lock file is left.
# Usage: lock_interop_test.sh NATIVE_TOOLS WINDOWS_TOOLS RUNNER
#   RUNNER runs a Windows program (scripts/wine-run); "-" runs WINDOWS_TOOLS natively, which
#   checks this script itself on a native build.
set -euo pipefail
native=$1 windows=$2 runner=$3
suffix=.exe
[ "$runner" = - ] && suffix=""
if [ ! -x "$native/torvane-update" ]; then
  echo "FAIL: no native torvane-update in $native (build the linux preset first)"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-lock.XXXXXX")
server_pid=""
holder_pid=""
cleanup() {
  touch "$work/release"
  [ -n "$holder_pid" ] && wait "$holder_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

winpath() { if [ "$runner" = - ]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi; }
run_windows() { if [ "$runner" = - ]; then "$@"; else "$runner" "$@"; fi; }

# A server that, for each request, says "got" in a file, then keeps the answer coming slowly
# (well above every time limit) until the file "release" appears, and then breaks it off.
python3 - "$work" > "$work/server.log" 2>&1 <<'PY' &
import os, socket, sys, time
work = sys.argv[1]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
with open(os.path.join(work, "port.tmp"), "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(os.path.join(work, "port.tmp"), os.path.join(work, "port"))
while True:
    connection, _ = listener.accept()
    connection.recv(65536)
    open(os.path.join(work, "got"), "w").close()
    try:
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\nConnection: close\r\n\r\n")
        while not os.path.exists(os.path.join(work, "release")):
            connection.sendall(b"\0" * 4096)
            time.sleep(0.25)
    except OSError:
        pass
    connection.close()
PY
server_pid=$!
for _ in $(seq 600); do [ -f "$work/port" ] && break; sleep 0.1; done
[ -f "$work/port" ] || { echo "FAIL: the waiting server did not start"; cat "$work/server.log"; exit 1; }
url="http://127.0.0.1:$(cat "$work/port")/"

# run_one KIND FOLDER OUT: one updater run of KIND (native or windows) on FOLDER.
run_one() {
  if [ "$1" = native ]; then
    "$native/torvane-update" --url "$url" --dir "$2" > "$3" 2>&1
  else
    run_windows "$windows/torvane-update$suffix" --url "$url" --dir "$(winpath "$2")" > "$3" 2>&1
  fi
}

# holds HOLDER WAITER: HOLDER's run holds a folder while WAITER's run tries it.
holds() {
  local holder=$1 waiter=$2 game=$work/game-$1
  mkdir -p "$game/system"
  echo "the player's own file" > "$game/system/own.txt"
  rm -f "$work/got" "$work/release"
  run_one "$holder" "$game" "$work/holder.out" &
  holder_pid=$!
  for _ in $(seq 1200); do [ -f "$work/got" ] && break; sleep 0.1; done
  if [ ! -f "$work/got" ]; then
    echo "FAIL: the $holder run never asked for its list"
    cat "$work/holder.out"
    exit 1
  fi
  local rc=0
  run_one "$waiter" "$game" "$work/waiter.out" || rc=$?
  if [ "$rc" -eq 0 ] || ! grep -q "another update run is using this game folder" "$work/waiter.out"; then
    echo "FAIL: the $waiter run did not see the $holder run's lock (exit $rc)"
    cat "$work/waiter.out"
    exit 1
  fi
  touch "$work/release"
  wait "$holder_pid" || true
  holder_pid=""
  # Nothing of either run is left but the holder's log and table, and the player's file is untouched.
  local left
  left=$(cd "$game" && find . -type f ! -name torvane.log ! -name torvane.files | sort | tr '\n' ' ')
  if [ "$left" != "./system/own.txt " ]; then
    echo "FAIL: after the $holder run the folder holds: $left"
    exit 1
  fi
  [ "$(cat "$game/system/own.txt")" = "the player's own file" ] || { echo "FAIL: the player's file changed"; exit 1; }
  echo "ok: the $waiter updater waited for the $holder one's run and gave up, touching nothing"
}

holds windows native
holds native windows
