#!/usr/bin/env bash
# Search at catalogue scale: 100,000 analysed clips with 768-component
# embeddings, queried through the HTTP route of the release binary.
# BENCH_WORKSPACE reuses a workspace (see workspace.sh).
# Usage: bench/run-search.sh <build folder> [rows]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rows=${2:-100000}
source "$(dirname "$0")/workspace.sh"
XDG_RUNTIME_DIR="$scratch" "$build/bench/search_bench" "$workspace" "$build/tests/support/model_stand_in"
