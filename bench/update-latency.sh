#!/usr/bin/env bash
# bench update-latency: torvane-update bringing an empty folder up to a generated client of
# 1,000 files (40 MiB) through a delay line (50 ms round trip), against
# `curl --parallel --parallel-max 8 -K` + `xargs -P$(nproc) bzip2 -d` through the same line. The
# site has packs (and bundles of the small ones), as a default publish makes it.
# TORVANE_BENCH_QUICK=1 for a tenth of it.
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-bench-update-latency.XXXXXX")
. "$(dirname "$0")/lib/client.sh"
. "$(dirname "$0")/lib/latency-peer.sh"

make_served_client "$(quick_scale 1000)" "$(quick_scale 41943040)" packs
compare_latency_update update-latency 0.5 16
