#!/usr/bin/env bash
# /api/state on an empty catalogue with 8, 64 and 512 connections, against a
# build and a baseline build (an earlier commit built in a folder of its own),
# in turns, so that both meet the machine in the same state.
# Usage: bench/compare-http.sh <build folder> <baseline build folder> [rounds]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
baseline=$(cd "${2:?baseline build folder}" && pwd)
rounds=${3:-2}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh --bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/http_instance.sh"

install_binary "$baseline" "$work/baseline"
install_binary "$build" "$work/build"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
printf '%-8s %-11s %12s %12s %10s\n' round connections baseline this "non-2xx"
for round in $(seq "$rounds"); do
  for connections in 8 64 512; do
    line="$round $connections"
    non2xx=""
    for which in baseline build; do
      start_instance "$work/$which" "$work/workspace-$which-$round-$connections"
      out=$(wrk -t4 -c"$connections" -d10s "http://127.0.0.1:$port/api/state")
      stop_instance
      rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
      line="$line $rate"
      non2xx="$non2xx$(awk '/Non-2xx/ {print $NF}' <<<"$out" | tr -d '\n')/"
    done
    printf '%-8s %-11s %12s %12s %10s\n' $line "${non2xx%/}"
  done
done
