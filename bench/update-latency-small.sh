#!/usr/bin/env bash
# bench update-latency-small: the race of bench update-latency over 20,000 files of a few KiB
# each (80 MiB in all), where every request's round trip shows: the site has packs, the small
# ones in bundles, so ours asks for a few ranges, not a pack per file. TORVANE_BENCH_QUICK=1 for
# a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-update-latency-small.XXXXXX")
. "$(dirname "$0")/lib/client.sh"
. "$(dirname "$0")/lib/latency-peer.sh"

make_served_client "$(quick_scale 20000)" "$(quick_scale 83886080)" packs
compare_latency_update update-latency-small 0.3 256
