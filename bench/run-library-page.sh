#!/usr/bin/env bash
# The library page at 100,000 clips. First the browser test of the large
# library (tests/browser/large-library.test.js) in Debian's Chromium against
# the given build's kestrin, which leaves its figures beside its screenshots;
# then the list requests behind the page's orders and filters, timed with
# curl against the same 100,000 rows (median of 20 each).
# Usage: bench/run-library-page.sh <build folder>
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d)
trap 'stop_instance 2>/dev/null || true; rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
source "$here/http_instance.sh"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "browser: $(chromium --version 2>/dev/null || echo 'chromium not found')"
ctest --test-dir "$build" -R '^browser\.large-library$' --output-on-failure
cat "$build/tests/browser/figures/large-library.json"

mkdir -p "$work/workspace/data"
"$build/tests/support/catalogue_filler" "$work/workspace/data" 100000
install_binary "$build" "$work/install"
start_instance "$work/install" "$work/workspace"
median_ms() {  # query string
  for _ in $(seq 20); do curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$port/api/clips?$1"; done |
    sort -n | sed -n 10p | awk '{ printf "%.1f", $1 * 1000 }'
}
printf '%-70s %s\n' "request (page of 60)" "median ms"
for query in "offset=0" "offset=99960" "sort=modified&order=desc&offset=0" "sort=modified&order=desc&offset=99960" \
  "sort=title&order=asc&offset=50000" "sort=duration&order=desc&offset=0" "sort=picture_size&order=asc&offset=99960" \
  "sort=file_size&order=desc&offset=50000" "codec=prores&offset=0" "orientation=portrait&picture_size=hd&offset=0" \
  "min_duration=30&max_duration=120&sort=duration&order=asc&offset=0" \
  "location=Coast&codec=hevc&picture_size=uhd&min_duration=30&max_duration=120&offset=0"; do
  printf '%-70s %s\n' "$query" "$(median_ms "$query&page_size=60")"
done
