#!/usr/bin/env bash
# Runs every benchmark script of bench/ against the given build folder.
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
for script in "$here"/run-*.sh; do
  [[ "$(basename "$script")" == run-all.sh ]] && continue
  echo "== $(basename "$script")"
  "$script" "$build"
done
