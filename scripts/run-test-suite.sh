#!/usr/bin/env bash
# The whole suite, once the Linux test build is done (`make test` builds it
# first): the Linux tests, then the Windows tests under Wine, the thread
# checks and the fuzz smoke run.
#
# The Windows, thread-check and fuzz builds compile while the Linux tests
# run, at the lowest processor and disk priority. Those tests spend much of
# their time waiting on FFmpeg, the browser, sockets and disk flushes; the
# compilers take only the cores the tests leave idle, so the tests run at
# their own pace. The builds' output goes to build/other-builds.log and is
# printed after the Linux tests.
set -uo pipefail
cd "$(dirname "$0")/.."

make_quiet=(make --no-print-directory)
log=build/other-builds.log
mkdir -p build

# The disk's idle class where the system allows it.
low_io=()
if ionice -c 3 true 2>/dev/null; then low_io=(ionice -c 3); fi
# A process group of their own, so that a failed Linux suite stops them all.
setsid -w nice -n 19 "${low_io[@]}" "${make_quiet[@]}" build-windows build-tsan build-fuzz >"$log" 2>&1 &
builds=$!
stop_builds() { kill -TERM -- "-$builds" 2>/dev/null; wait "$builds" 2>/dev/null; }
trap 'stop_builds; exit 130' INT TERM
echo "Windows, thread-check and fuzz builds: compiling beside the Linux tests, at low priority ($log)"

"${make_quiet[@]}" linux-tests
linux=$?
if [ "$linux" -ne 0 ]; then
  stop_builds
  exit "$linux"
fi

wait "$builds"
built=$?
trap - INT TERM
echo "---- $log"
cat "$log"
echo "---- end of $log"
if [ "$built" -ne 0 ]; then
  echo "The Windows, thread-check or fuzz build failed (above)." >&2
  exit "$built"
fi

"${make_quiet[@]}" windows-tests thread-check-tests fuzz-tests
