#!/usr/bin/env bash
# Load on the loopback service with wrk: /api/state on an empty catalogue and
# on one of 100,000 clips, and a ranged read of a 10 MB file.
# Usage: bench/run-http.sh <build folder>
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh --bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT

# An installation, so that a large shipped file can be served.
mkdir -p "$work/install/web"
cp "$build/src/app/kestrin" "$work/install/kestrin"
cp "$(dirname "$0")/../web/"* "$work/install/web/"
head -c 10000000 /dev/urandom > "$work/install/web/app.js"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

port=0
pid=0
start_instance() {  # workspace; sets port and pid once it serves
  local workspace=$1
  port=$(free_port)
  printf '{"workspace": "%s"}' "$workspace" > "$work/install/kestrin.json"
  XDG_RUNTIME_DIR="$work" KESTRIN_PORT=$port KESTRIN_MODEL_PORT=$(free_port) "$work/install/kestrin" --no-window &
  pid=$!
  for _ in $(seq 100); do
    grep -q "Kestrin: http" "$workspace/data/server.log" 2>/dev/null && return
    sleep 0.1
  done
  echo "Kestrin did not start in $workspace" >&2
  exit 1
}
stop_instance() { kill "$pid"; wait "$pid" 2>/dev/null || true; }

load() {  # label url [header]
  local label=$1 url=$2
  shift 2
  echo "-- $label"
  wrk -t4 -c8 -d10s "$@" "$url" | grep -E 'Requests/sec|Latency|Transfer/sec'
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

start_instance "$work/empty"
load "/api/state, empty catalogue" "http://127.0.0.1:$port/api/state"
load "ranged read of 1 MB from a 10 MB file" "http://127.0.0.1:$port/app.js" -H "Range: bytes=1000000-1999999"
stop_instance

mkdir -p "$work/full/data"
"$build/bench/fill_catalogue" "$work/full/data" 100000
start_instance "$work/full"
load "/api/state, 100,000 clips" "http://127.0.0.1:$port/api/state"
stop_instance
