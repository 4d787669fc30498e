#!/usr/bin/env bash
# bench update-small: the same race as bench update over 20,000 files of a few KiB each (80 MiB
# in all), where the cost of each file and each request shows. TORVANE_BENCH_QUICK=1 for a
# tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-update-small.XXXXXX")
. "$(dirname "$0")/lib/client.sh"
. "$(dirname "$0")/lib/update-peer.sh"

make_served_client "$(quick_scale 20000)" "$(quick_scale 83886080)"
compare_update update-small 0.9 256
