#!/usr/bin/env bash
# Start-up at catalogue scale: how long after the catalogue is constructed
# its first search is answered, with 100,000 analysed clips (the search
# benchmark's catalogue), first with every vector still to be read from its
# text, then from the kept compact copies. A reused workspace
# (BENCH_WORKSPACE, see workspace.sh) starts from the copies it already
# keeps.
# Usage: bench/run-startup.sh <build folder> [rows] [starts]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rows=${2:-100000}
starts=${3:-4}
source "$(dirname "$0")/workspace.sh"
"$build/bench/startup_bench" "$workspace/data" "$starts"
