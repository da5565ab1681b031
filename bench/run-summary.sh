#!/usr/bin/env bash
# The state summary at catalogue scale: 100,000 analysed clips (the search
# benchmark's catalogue) and 100,000 clip cache folders.
# Usage: bench/run-summary.sh <build folder> [rows] [cache folders]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rows=${2:-100000}
folders=${3:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
mkdir -p "$work/workspace/data"
"$build/bench/fill_catalogue" "$work/workspace/data" "$rows" --search
"$build/bench/summary_bench" "$work/workspace/data" "$folders"
