#!/usr/bin/env bash
# The release artifacts of scripts/release: the Debian package installs into a temporary root
# and its programs run from there; the Windows zip holds the launcher, the tools and a README,
# and its launcher is one that the packaged publisher can configure.
# Usage: tests/release_test.sh DIST
set -euo pipefail
dist=$(cd "$1" && pwd)
fail() { echo "FAIL: $*"; exit 1; }

debs=("$dist"/torvane-tools_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one torvane-tools .deb in $dist"
deb=${debs[0]}
zips=("$dist"/torvane-*-win32.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "expected one Windows zip in $dist"
zip=${zips[0]}

work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-release-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# dpkg-shlibdeps found the libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libbz2 libcurl libgcrypt20 libstdc++6; do
  case $depends in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
dpkg-deb -x "$deb" "$work/root"
[ -f "$work/root/usr/share/doc/torvane-tools/README.md" ] || fail "no README in the package's documentation"
"$work/root/usr/bin/torvane-publish" --help > "$work/help" || fail "torvane-publish --help from the package failed"
grep -q '^Usage: torvane-publish' "$work/help" || fail "torvane-publish --help printed no usage"
"$work/root/usr/bin/torvane-update" --help | grep -q '^Usage: torvane-update' || fail "torvane-update --help from the package failed"
echo "ok: $(basename "$deb") installs; its programs run (Depends: $depends)"

name=$(basename "$zip" .zip)
unzip -Z1 "$zip" | sort > "$work/listing"
printf '%s\n' "$name/" "$name/README.txt" "$name/torvane-publish.exe" "$name/torvane-update.exe" "$name/torvane.exe" \
  | sort > "$work/expected"
diff "$work/expected" "$work/listing" || fail "the zip holds other files than expected"
unzip -q "$zip" -d "$work/zip"
for exe in torvane torvane-publish torvane-update; do
  [ "$(head -c 2 "$work/zip/$name/$exe.exe")" = MZ ] || fail "$exe.exe is not a Windows program"
done
grep -q $'\r$' "$work/zip/$name/README.txt" || fail "README.txt does not end its lines with CR LF"
"$work/root/usr/bin/torvane-publish" configure-launcher --host 127.0.0.1:8080 \
  "$work/zip/$name/torvane.exe" "$work/configured.exe" > "$work/configure.out" || fail "the zip's launcher cannot be configured"
grep -q 'updates from http://127.0.0.1:8080/updater/c4/rus/' "$work/configure.out" || fail "unexpected: $(cat "$work/configure.out")"
echo "ok: $(basename "$zip") holds the launcher, the tools and README.txt; its launcher can be configured"
