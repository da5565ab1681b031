#!/usr/bin/env bash
# The background work under faults (bench/fault_run.py): peak memory on a
# 100 MB model answer, pause and quit against a model server that hangs or
# trickles, a scan onto a full disk, /api/state under 300 slow request bodies.
# Usage: bench/run-faults.sh <build folder> [<baseline kestrin binary>] [cases...]
# The stand-in and the clip generator come from the build folder (a build
# with the tests); a baseline binary, when given, runs every case too.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
shift
baseline=""
if [[ $# -gt 0 && -x "$1" ]]; then
  baseline=$(realpath "$1")
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
for needed in "$build/src/app/kestrin" "$build/tests/support/model_stand_in" "$build/tests/support/clip_generator"; do
  [[ -x "$needed" ]] || { echo "missing $needed: build it first" >&2; exit 1; }
done
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
run() {  # label, kestrin binary
  echo "-- $1"
  python3 "$here/fault_run.py" "$2" "$here/../web" "$build/tests/support/model_stand_in" \
    "$build/tests/support/clip_generator" "${cases[@]}"
}
cases=("$@")
[[ -n "$baseline" ]] && run "baseline $baseline" "$baseline"
run "this build" "$build/src/app/kestrin"
