#!/usr/bin/env bash
# The window region of the real main skin, built per pixel and by runs, in one Windows
# program under Wine. Builds that program itself with the win32 toolchain in its own folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TORVANE_BUILD_ROOT:-build}/win32-bench
cmake --preset win32 -B "$build" -DTORVANE_BENCH=ON -DTORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_region >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
skin="Z:$(pwd)/resources/main_skin.bmp"
skin=${skin//\//\\}
(
  . scripts/wine-env "$build" >/dev/null
  trap wine_env_stop EXIT
  scripts/wine-run "$build/bench/bench_region.exe" "$skin" >"$out"
)
grep -v '^ratio ' "$out"
ratio=$(sed -n 's/^ratio //p' "$out")
[ -n "$ratio" ] || { echo "bench region: no result" >&2; exit 1; }
echo "bench region: ratio $ratio (goal 0.1)"
