#!/usr/bin/env bash
# The state summary at catalogue scale: 100,000 analysed clips (the search
# benchmark's catalogue) and 100,000 clip cache folders (none with 0).
# BENCH_WORKSPACE reuses a workspace (see workspace.sh); its cache folders
# are laid out in its data folder and stay there.
# Usage: bench/run-summary.sh <build folder> [rows] [cache folders]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rows=${2:-100000}
folders=${3:-100000}
source "$(dirname "$0")/workspace.sh"
if [[ "$folders" == 0 ]]; then
  "$build/bench/summary_bench" "$workspace/data"
else
  "$build/bench/summary_bench" "$workspace/data" "$folders"
fi
