#!/usr/bin/env bash
# The Windows publisher and updater under Wine: the publisher writes byte for byte what the
# native one writes for the same client (same Rev), and the updater brings an empty folder up
# to date from it over loopback nginx.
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
# The run's own record is the one file the updater adds.
grep -q "^status: " "$work/game/torvane.log" || { echo "FAIL: the run left no torvane.log"; exit 1; }
rm "$work/game/torvane.log"
if ! diff -r "$work/client" "$work/game"; then
  echo "FAIL: the updated folder differs from the client"
  exit 1
fi
echo "ok: the updater brought an empty folder up to date"
