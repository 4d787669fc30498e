#!/usr/bin/env bash
# bench update: torvane-update bringing an empty folder up to a generated 1 GiB client (4000
# files) served by nginx on loopback, against one curl process for every archive, then
# `xargs -P$(nproc) bzip2 -d`. TORVANE_BENCH_QUICK=1 for a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-update.XXXXXX")
. "$(dirname "$0")/lib/client.sh"
. "$(dirname "$0")/lib/update-peer.sh"

make_served_client "$(quick_scale 4000)" "$(quick_scale 1073741824)"
compare_update update 0.9 16
