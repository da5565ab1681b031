#!/usr/bin/env bash
# Pages under load: GET /api/clips (first page of 60, 100,000 analysed clips)
# with wrk at 8, 64 and 512 connections, and the process's resident memory
# idle, at its peak, right after the load and once the idle exchange threads
# have ended.
# Usage: bench/run-pages.sh <build folder> [<baseline kestrin binary>]
# SERVER_CPUS and CLIENT_CPUS (taskset lists, e.g. 10-12 and 13-14) keep the
# server and the load generator on cores of their own. WORKSPACE (a folder)
# keeps the filled workspace for later runs: filled when it is empty, left in
# place afterwards. CONNECTIONS (e.g. "8") and DURATION (wrk's, e.g. 8s)
# shorten a run.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
baseline=${2:+$(realpath "$2")}
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh --bench" >&2; exit 1; }
work=$(mktemp -d)
workspace=${WORKSPACE:+$(mkdir -p "$WORKSPACE" && cd "$WORKSPACE" && pwd)}
workspace=${workspace:-$work/full}
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/http_instance.sh"

client_pin=()
[[ -n "${CLIENT_CPUS:-}" ]] && client_pin=(taskset -c "$CLIENT_CPUS")

memory() { awk -v key="$1:" '$1 == key { printf "%d MB", $2 / 1024 }' "/proc/$pid/status"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ ! -e "$workspace/data/catalogue.sqlite3" ]]; then
  mkdir -p "$workspace/data"
  "$build/bench/fill_catalogue" "$workspace/data" 100000 --search
fi

measure() {  # label, kestrin binary
  echo "-- $1"
  local install="$work/install-$(date +%s%N)"
  mkdir -p "$install/web"
  cp "$2" "$install/kestrin"
  cp "$(dirname "${BASH_SOURCE[0]}")/../web/"* "$install/web/"
  start_instance "$install" "$workspace"
  # Threads started later inherit the process's cores.
  [[ -n "${SERVER_CPUS:-}" ]] && taskset -acp "$SERVER_CPUS" "$pid" >/dev/null
  # The index is built in the background when the catalogue opens.
  sleep 20
  echo "idle: $(memory VmRSS)"
  for connections in ${CONNECTIONS:-8 64 512}; do
    echo "$connections connections:"
    "${client_pin[@]}" wrk -t4 -c"$connections" -d"${DURATION:-15s}" "http://127.0.0.1:$port/api/clips?page_size=60" |
      grep -E 'Requests/sec|Latency|Non-2xx|Socket errors'
  done
  echo "right after the load: $(memory VmRSS), peak $(memory VmHWM)"
  sleep 30
  echo "30 s later: $(memory VmRSS)"
  stop_instance
}

[[ -n "$baseline" ]] && measure "baseline $baseline" "$baseline"
measure "this build" "$build/src/app/kestrin"
