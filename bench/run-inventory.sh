#!/usr/bin/env bash
# Full inventory throughput over 50,000 empty video-named files on local disk,
# against a walk that only lists the same tree.
# Target: at least 5,000 files registered and queued per second.
set -euo pipefail
build=${1:?build folder}
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
"$build/bench/inventory_bench"
