#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, headless:
#
#   scripts/run-windows-tests.sh <Windows build folder> [ctest arguments...]
#
# One Wine prefix per run, made here inside the build folder, with a drive D:
# of scratch space for the tests that need a drive of their own. One
# wineserver serves the whole run and is ended afterwards.
set -euo pipefail
build=$(realpath "$1")
shift
prefix="$(dirname "$build")/wine-prefix"
drive_d="$(dirname "$build")/wine-drive-d"

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers, no windows on a display that happens to be set.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

started=$(date +%s)
rm -rf "$prefix" "$drive_d"
mkdir -p "$prefix"
# One server for the whole run, so that each test program starts quickly.
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1
mkdir -p "$drive_d"
touch "$drive_d/kestrin-test-drive"
ln -s "$drive_d" "$prefix/dosdevices/d:"
# The first program after the set-up starts Wine's services; done here, it
# counts to the set-up instead of to a test's time limit.
wine cmd /c exit >/dev/null 2>&1
echo "Wine prefix ready in $(( $(date +%s) - started )) s"

ctest --test-dir "$build" "$@"
