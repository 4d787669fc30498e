#!/usr/bin/env bash
# The release artifacts of scripts/release: the Debian package passes lintian, installs into a
# temporary root with its manual pages and documents, and its programs run from there; the
# Windows zip holds the launcher, the tools, the guide with its nginx file and a README of the
# signed setup, every program carries its manifest, and its launcher is one that the packaged
# publisher can configure.
# Usage: tests/release_test.sh DIST
set -euo pipefail
dist=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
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
# Debian's own checks of the package. A warning that cannot be fixed is overridden, with its
# reason, in packaging/debian/lintian-overrides.
lintian --fail-on error,warning "$deb" || fail "lintian found problems in $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/torvane-tools
for f in README.md operators.md nginx-torvane.conf copyright changelog.gz; do
  [ -f "$doc/$f" ] || fail "no $f in the package's documentation"
done
cmp "$doc/nginx-torvane.conf" "$src/docs/nginx-torvane.conf" || fail "the packaged nginx site file differs from the guide's"
# The checksums scripts/release writes beside the artifacts hold for both.
[ -f "$dist/SHA256SUMS" ] || fail "no SHA256SUMS in $dist"
(cd "$dist" && sha256sum -c --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not match the artifacts"
for artifact in "$deb" "$zip"; do
  grep -q "  $(basename "$artifact")\$" "$dist/SHA256SUMS" || fail "SHA256SUMS lacks $(basename "$artifact")"
done
for tool in torvane-publish torvane-update torvane-sample-client; do
  page=$work/root/usr/share/man/man1/$tool.1.gz
  [ -f "$page" ] || fail "no manual page for $tool"
  zcat "$page" > "$work/$tool.1"
  grep -q "^\.SH DESCRIPTION" "$work/$tool.1" || fail "the manual page of $tool has no description"
  # It renders without a warning of man or groff, and points to the installed guide.
  MANWIDTH=80 man --warnings -l "$work/$tool.1" 2> "$work/$tool.man-warnings" > /dev/null ||
    fail "man cannot render the page of $tool"
  [ ! -s "$work/$tool.man-warnings" ] || fail "the page of $tool renders with warnings: $(cat "$work/$tool.man-warnings")"
  grep -q '^\.SH SYNOPSIS' "$work/$tool.1" || fail "the page of $tool has no synopsis"
  grep -q '^\.SH SEE ALSO' "$work/$tool.1" && grep -q '/usr/share/doc/torvane\\-tools/operators.md' "$work/$tool.1" ||
    fail "the page of $tool does not point to /usr/share/doc/torvane-tools/operators.md"
  # Into a file first: grep -q leaving a pipe early would cut a long help text off (SIGPIPE).
  "$work/root/usr/bin/$tool" --help > "$work/$tool.help" || fail "$tool --help from the package failed"
  grep -q "^Usage: $tool" "$work/$tool.help" || fail "$tool --help from the package printed no usage"
done
# A synopsis per command, every option of every command's --help on the page, the
# configuration as a table.
for command in configure-launcher verify keygen promote revert upload stats; do
  "$work/root/usr/bin/torvane-publish" "$command" --help > "$work/$command.help" 2>/dev/null || continue
  head -1 "$work/$command.help" | grep -q "^Usage: torvane-publish $command" || continue
  grep -qFx ".SY torvane-publish\\ $command" "$work/torvane-publish.1" || fail "the page has no synopsis of $command"
  grep -q "^\.SS $command\$" "$work/torvane-publish.1" || fail "the page does not describe $command"
  for option in $(grep -o '^  --[a-z0-9-]*' "$work/$command.help"); do
    grep -qF -- "\\fB$(printf %s "$option" | sed 's/-/\\-/g')\\fR" "$work/torvane-publish.1" ||
      fail "the page lacks $command's option $option"
  done
done
"$work/root/usr/bin/torvane-publish" --help > "$work/publish.help"
for option in $(grep -o '^  --[a-z0-9-]*' "$work/publish.help"); do
  grep -qF -- "\\fB$(printf %s "$option" | sed 's/-/\\-/g')\\fR" "$work/torvane-publish.1" ||
    fail "the page lacks the publisher's option $option"
done
grep -q '^\.TS' "$work/torvane-publish.1" && grep -q '^list|Revision|' "$work/torvane-publish.1" ||
  fail "the page of torvane-publish has no table of the configuration"
"$work/root/usr/bin/torvane-publish" --help > "$work/help" || fail "torvane-publish --help from the package failed"
grep -q '^Usage: torvane-publish' "$work/help" || fail "torvane-publish --help printed no usage"
echo "ok: $(basename "$deb") passes lintian and installs; its programs run (Depends: $depends)"

name=$(basename "$zip" .zip)
unzip -Z1 "$zip" | sort > "$work/listing"
printf '%s\n' "$name/" "$name/README.txt" "$name/operators.md" "$name/nginx-torvane.conf" \
  "$name/torvane-publish.exe" "$name/torvane-update.exe" "$name/torvane.exe" | sort > "$work/expected"
diff "$work/expected" "$work/listing" || fail "the zip holds other files than expected"
unzip -q "$zip" -d "$work/zip"
for exe in torvane torvane-publish torvane-update; do
  [ "$(head -c 2 "$work/zip/$name/$exe.exe")" = MZ ] || fail "$exe.exe is not a Windows program"
  # Stripping keeps the resources; the Windows tests read them from the built programs.
  grep -q 'level="asInvoker"' "$work/zip/$name/$exe.exe" || fail "$exe.exe carries no manifest"
done
# Its texts end every line with CR LF, and are the sources' otherwise.
for text in README.txt:release-README.txt operators.md:operators.md nginx-torvane.conf:nginx-torvane.conf; do
  file=$work/zip/$name/${text%%:*}
  [ "$(grep -c $'\r$' "$file")" = "$(wc -l < "$file")" ] || fail "${text%%:*} in the zip has lines without CR LF"
  tr -d '\r' < "$file" | cmp -s - "$src/docs/${text#*:}" || fail "${text%%:*} in the zip differs from docs/${text#*:}"
done
# The README walks through the signed, configured setup.
for step in 'keygen' '--sign' 'configure-launcher --host' '--public-key' 'verify --public-key' \
    'publish.ini' '[files]' '.torvane-publish-state' 'torvane-publish.exe upload OUTPUT' '--code-sign-pkcs12'; do
  grep -qF -- "$step" "$work/zip/$name/README.txt" || fail "README.txt does not show $step"
done
"$work/root/usr/bin/torvane-publish" configure-launcher --host 127.0.0.1:8080 \
  "$work/zip/$name/torvane.exe" "$work/configured.exe" > "$work/configure.out" || fail "the zip's launcher cannot be configured"
grep -q 'updates from http://127.0.0.1:8080/updater/c4/rus/' "$work/configure.out" || fail "unexpected: $(cat "$work/configure.out")"
echo "ok: $(basename "$zip") holds the launcher, the tools, the guide, the nginx file and README.txt; its launcher can be configured"
