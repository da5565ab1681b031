#!/usr/bin/env bash
# Exports at catalogue scale: 10,000 analysed clips exported in every format
# through the HTTP route of the release binary.
# Usage: bench/run-export.sh <build folder> [rows]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rows=${2:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
mkdir -p "$work/workspace/data"
"$build/bench/fill_catalogue" "$work/workspace/data" "$rows" --search
XDG_RUNTIME_DIR="$work" "$build/bench/export_bench" "$work/workspace" "$build/tests/support/model_stand_in"
