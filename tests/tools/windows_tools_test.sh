#!/usr/bin/env bash
# The Windows publisher and updater under Wine: the publisher writes byte for byte what the
# native one writes for the same client (same Rev), and the updater brings an empty folder up
# to date from it over loopback nginx. Then each build's updater patches a folder from the
# other build's site, taking only the changed parts of an edited file from its pack.
# Usage: windows_tools_test.sh NATIVE_TOOLS WINDOWS_TOOLS RUNNER
#   RUNNER runs a Windows program (scripts/wine-run); "-" runs WINDOWS_TOOLS natively, which
#   checks this script itself on a native build.
set -euo pipefail
native=$1 windows=$2 runner=$3
here=$(cd "$(dirname "$0")" && pwd)
suffix=.exe
[ "$runner" = - ] && suffix=""

for tool in torvane-publish torvane-sample-client; do
  if [ ! -x "$native/$tool" ]; then
    echo "FAIL: no native $tool in $native (build the linux preset first: the Windows output is compared with it)"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-wintools.XXXXXX")
. "$here/../../scripts/static-server"
trap 'stop_static; rm -rf "$work"' EXIT

# A Unix path as the Windows program sees it (Wine maps / to drive Z:).
winpath() { if [ "$runner" = - ]; then printf '%s' "$1"; else printf 'Z:%s' "${1//\//\\}"; fi; }
run_windows() { if [ "$runner" = - ]; then "$@"; else "$runner" "$@"; fi; }

"$native/torvane-sample-client" --files 60 --size 3M --seed 13 "$work/client" >/dev/null
echo "a log left out" > "$work/client/system/debug.log"
# A file large enough that an edit at two spots leaves most of its chunks as they were.
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(5).randbytes(3 << 20))' > "$work/client/system/big.dat"
cat > "$work/publish.ini" <<'INI'
[list]
Revision = 7
ModHosts = 0
Host = 127.0.0.2 login.example.invalid
[files]
Critical = system/*.dll
Exclude = *.log
INI

"$native/torvane-publish" --config "$work/publish.ini" "$work/client" "$work/native" >/dev/null
run_windows "$windows/torvane-publish$suffix" --config "$(winpath "$work/publish.ini")" \
  "$(winpath "$work/client")" "$(winpath "$work/windows")" > "$work/publish.out"

listed=$(find "$work/native" -name '*.bz2' | wc -l)
if [ "$listed" -lt 60 ]; then
  echo "FAIL: the native publisher wrote only $listed archives"
  exit 1
fi
if ! diff -r "$work/native" "$work/windows"; then
  echo "FAIL: the Windows publisher's output differs from the native one's"
  exit 1
fi
echo "ok: $listed archives, the packs, the list and the state are byte-identical"

serve_static "$work/windows" "$work/nginx"
mkdir "$work/game"
run_windows "$windows/torvane-update$suffix" --url "$static_url" --dir "$(winpath "$work/game")" > "$work/update.out"
grep -q "Installed revision is now 7" "$work/update.out" || { echo "FAIL: no new revision"; cat "$work/update.out"; exit 1; }
rm "$work/client/system/debug.log"
# The run's own record and the table of the list it applied are the files the updater adds.
grep -q "^status: " "$work/game/torvane.log" || { echo "FAIL: the run left no torvane.log"; exit 1; }
grep -q "^torvane.files|1" "$work/game/torvane.files" || { echo "FAIL: the run kept no torvane.files"; exit 1; }
rm "$work/game/torvane.log" "$work/game/torvane.files"
if ! diff -r "$work/client" "$work/game"; then
  echo "FAIL: the updated folder differs from the client"
  exit 1
fi
echo "ok: the updater brought an empty folder up to date"
stop_static

# An update that edits the large file at two spots, published by both builds.
big=system/big.dat
big_size=$(stat -c %s "$work/client/$big")
cp -a "$work/game" "$work/game-native"
cp -a "$work/game" "$work/game-windows"
python3 - "$work/client/$big" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    size = f.seek(0, 2)
    for at in (size // 3, 2 * size // 3):
        f.seek(at)
        f.write(b"an edit of a few bytes")
PY
sed -i 's/^Revision = 7$/Revision = 8/' "$work/publish.ini"
"$native/torvane-publish" --config "$work/publish.ini" "$work/client" "$work/native" >/dev/null
run_windows "$windows/torvane-publish$suffix" --config "$(winpath "$work/publish.ini")" \
  "$(winpath "$work/client")" "$(winpath "$work/windows")" > "$work/publish.out"
if ! diff -r "$work/native" "$work/windows"; then
  echo "FAIL: the Windows publisher's update differs from the native one's"
  exit 1
fi

# The bytes a run downloaded, from its transfers line ("1.5 KiB downloaded, ...").
downloaded_bytes() {
  sed -n 's/.*: \([0-9.]*\) \([KMG]*i*B\) downloaded, .*/\1 \2/p' "$1" | tail -1 |
    awk '{ n = $1; if ($2 == "KiB") n *= 1024; else if ($2 == "MiB") n *= 1048576; else if ($2 == "GiB") n *= 1073741824; printf "%d\n", n }'
}
# patch_from SITE UPDATER_KIND FOLDER: brings FOLDER to revision 8 from SITE, checks it against
# the client, and that the edited file came from local chunks.
patch_from() {
  local site=$1 kind=$2 folder=$3 out=$work/patch-$2.out
  serve_static "$site" "$work/nginx-$kind"
  if [ "$kind" = native ]; then
    "$native/torvane-update" --url "$static_url" --dir "$folder" > "$out"
  else
    run_windows "$windows/torvane-update$suffix" --url "$static_url" --dir "$(winpath "$folder")" > "$out"
  fi
  stop_static
  grep -q "Installed revision is now 8" "$out" || { echo "FAIL: the $kind updater did not reach revision 8"; cat "$out"; exit 1; }
  rm -f "$folder/torvane.log" "$folder/torvane.files"
  if ! diff -r "$work/client" "$folder"; then
    echo "FAIL: the $kind updater's patched folder differs from the client"
    exit 1
  fi
  local got
  got=$(downloaded_bytes "$out")
  if [ -z "$got" ] || [ "$got" -ge $((big_size / 4)) ]; then
    echo "FAIL: the $kind updater downloaded ${got:-an unknown count of} bytes for an edit of a $big_size-byte file"
    cat "$out"
    exit 1
  fi
  echo "ok: the $kind updater patched from the other build's site with $got bytes downloaded ($big is $big_size bytes)"
}
patch_from "$work/windows" native "$work/game-native"
patch_from "$work/native" windows "$work/game-windows"
