#!/usr/bin/env bash
# Probing a clip and extracting its five frames through the media tool runner,
# against the same FFmpeg command lines run directly by bash in the same run.
# Target: the runner takes at most 1.05 times as long.
# Usage: bench/run-video-tools.sh <build folder>
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
generator="$build/tests/support/clip_generator"
program="$build/bench/video_tools_bench"
for needed in "$generator" "$program"; do
  [[ -x "$needed" ]] || { echo "missing $needed: build it first" >&2; exit 1; }
done
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || { echo "ffmpeg and ffprobe are needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clip="$work/clip 1080p.mp4"
"$generator" video "$clip" --duration 60 --size 1920x1080 --rate 25
csv=$(KESTRIN_BENCH_CLIP="$clip" "$program" --benchmark_format=csv 2>/dev/null)
echo "$csv"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "$csv" | awk -F, '
  NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
  /^"BM_ProbeAndFiveFrames/ {
    runner = $column["\"runner_ms\""]; shell = $column["\"shell_ms\""]; ratio = $column["\"ratio\""]
  }
  END {
    if (ratio == "") { print "missing results"; exit 1 }
    printf "runner %.1f ms, direct %.1f ms, ratio %.3f (target 1.05 or less)\n", runner, shell, ratio
    exit ratio <= 1.05 ? 0 : 1
  }'
