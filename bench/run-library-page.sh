#!/usr/bin/env bash
# The library page at 100,000 clips: the browser test of the large library
# (tests/browser/large-library.test.js) run in Debian's Chromium against the
# given build's kestrin, which leaves its figures beside its screenshots.
# Usage: bench/run-library-page.sh <build folder>
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "browser: $(chromium --version 2>/dev/null || echo 'chromium not found')"
ctest --test-dir "$build" -R '^browser\.large-library$' --output-on-failure
cat "$build/tests/browser/figures/large-library.json"
