#!/usr/bin/env bash
# Search at catalogue scale: 100,000 analysed clips with 768-component
# embeddings, queried through the HTTP route of the release binary.
# Usage: bench/run-search.sh <build folder> [rows]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rows=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
mkdir -p "$work/workspace/data"
started=$(date +%s)
"$build/bench/fill_catalogue" "$work/workspace/data" "$rows" --search
echo "filled $rows clips in $(( $(date +%s) - started )) s: $(du -sh "$work/workspace/data" | cut -f1)"
XDG_RUNTIME_DIR="$work" "$build/bench/search_bench" "$work/workspace" "$build/tests/support/model_stand_in"
