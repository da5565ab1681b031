#!/usr/bin/env bash
# Near-duplicates: grouping 100,000 clips by their still hashes, banded
# against every pair (target: at most 2 s), then the thresholds' measurement
# on a generated corpus of 40 shots in eight versions each and 40 unrelated
# shots (a few minutes of FFmpeg work).
# Usage: bench/run-duplicates.sh <build folder> [shots]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
shots=${2:-40}
for needed in "$build/bench/duplicates_bench" "$build/bench/duplicates_corpus"; do
  [[ -x "$needed" ]] || { echo "missing $needed: build it first" >&2; exit 1; }
done
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
"$build/bench/duplicates_bench" 100000
"$build/bench/duplicates_corpus" "$work" "$shots" "$(( $(nproc) > 4 ? 4 : 2 ))"
