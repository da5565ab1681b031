#!/usr/bin/env bash
# Load on the loopback service with wrk: /api/state on an empty catalogue and
# on one of 100,000 clips, and a ranged read of a 10 MB file.
# Usage: bench/run-http.sh <build folder>
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh --bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/http_instance.sh"

# An installation, so that a large shipped file can be served.
install_binary "$build" "$work/install"
head -c 10000000 /dev/urandom > "$work/install/web/app.js"

load() {  # label connections url [header]
  local label=$1 connections=$2 url=$3
  shift 3
  echo "-- $label, $connections connections"
  wrk -t4 -c"$connections" -d10s "$@" "$url" | grep -E 'Requests/sec|Latency|Transfer/sec|Non-2xx|Socket errors'
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

start_instance "$work/install" "$work/empty"
for connections in 8 64 512; do
  load "/api/state, empty catalogue" $connections "http://127.0.0.1:$port/api/state"
done
load "ranged read of 1 MB from a 10 MB file" 8 "http://127.0.0.1:$port/app.js" -H "Range: bytes=1000000-1999999"
stop_instance

mkdir -p "$work/full/data"
"$build/bench/fill_catalogue" "$work/full/data" 100000
start_instance "$work/install" "$work/full"
load "/api/state, 100,000 clips" 8 "http://127.0.0.1:$port/api/state"
stop_instance
