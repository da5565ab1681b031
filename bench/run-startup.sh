#!/usr/bin/env bash
# Start-up at catalogue scale: how long after the catalogue is constructed
# its first search is answered, with 100,000 analysed clips (the search
# benchmark's catalogue), first with every vector still to be read from its
# text, then from the kept compact copies.
# Usage: bench/run-startup.sh <build folder> [rows] [starts]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rows=${2:-100000}
starts=${3:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
mkdir -p "$work/data"
"$build/bench/fill_catalogue" "$work/data" "$rows" --search
echo "filled $rows clips: $(du -sh "$work/data" | cut -f1)"
"$build/bench/startup_bench" "$work/data" "$starts"
