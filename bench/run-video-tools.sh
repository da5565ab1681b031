#!/usr/bin/env bash
# Probing a clip, extracting its five frames and encoding its preview through
# the media tool runner, against the best plain FFmpeg command lines for the
# same results (the decoder's threads before the input) run directly by bash
# in the same run, for a 1080p H.264 clip and a 4K ProRes one.
# Target: the runner takes at most 1.05 times as long for each.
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

h264="$work/clip 1080p.mp4"
"$generator" video "$h264" --duration 60 --size 1920x1080 --rate 25
# ProRes 422 HQ, 10-bit, as cameras and editors hand it over.
prores="$work/clip 4k prores.mov"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=3840x2160:rate=25" -t 20 -c:v prores_ks -profile:v 3 \
  -pix_fmt yuv422p10le -y "$prores"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for clip in "$h264" "$prores"; do
  csv=$(KESTRIN_BENCH_CLIP="$clip" "$program" --benchmark_format=csv 2>/dev/null)
  echo "$csv"
  echo "$csv" | awk -F, -v name="$(basename "$clip")" '
    NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i; next }
    /^"BM_ProbeFramesAndPreview/ {
      runner = $column["\"runner_ms\""]; best = $column["\"best_ms\""]
      after = $column["\"threads_after_input_ms\""]; ratio = $column["\"ratio\""]
    }
    END {
      if (ratio == "") { print "missing results"; exit 1 }
      printf "%s: runner %.0f ms, best plain commands %.0f ms, ratio %.3f (target 1.05 or less); threads after -i %.0f ms\n",
        name, runner, best, ratio, after
      exit ratio <= 1.05 ? 0 : 1
    }' || status=1
done
exit $status
