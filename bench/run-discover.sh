#!/usr/bin/env bash
# The sample scan's walk against `find` over the same generated tree.
# Target: discover no slower than 1.5 times find.
set -euo pipefail
build=${1:?build folder}
program="$build/bench/discover_bench"
csv=$("$program" --benchmark_format=csv 2>/dev/null)
echo "$csv"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "$csv" | awk -F, '
  /^"BM_Discover/ { walk = $3 }
  /^"BM_Find/     { find = $3 }
  END {
    if (walk == "" || find == "") { print "missing results"; exit 1 }
    ratio = walk / find
    printf "discover %.1f ms, find %.1f ms, ratio %.2f (target 1.5 or less)\n", walk, find, ratio
    exit ratio <= 1.5 ? 0 : 1
  }'
