#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking Kestrin need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

#
#   scripts/install-deps.sh          everything: building, every test, both systems
#   scripts/install-deps.sh --run    only what building and running Kestrin need
#   scripts/install-deps.sh --bench  everything, and the benchmarks' load tool
# What building and running need: the compiler and libraries, and the FFmpeg
# that the workspace links to.
packages=(
  build-essential cmake ninja-build pkg-config git
  libboost-dev libcurl4-openssl-dev libsqlite3-dev libicu-dev libssl-dev
  nlohmann-json3-dev libarchive-dev libstb-dev
  ffmpeg
)
if [[ "${1:-}" != "--run" ]]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    curl
    chromium                          # the browser tests
    melt libxml2-utils                # the exports' readers: MLT's player, xmllint for FCPXML against its DTD
    dbus-daemon dbus-bin libglib2.0-bin  # a private session bus and gdbus/dbus-send, for the tests of revealing files
    clang-14 libclang-rt-14-dev       # the fuzz harnesses (libFuzzer) of make test
    python3 unicode-data
    # The Windows build and its tests under Wine: the MinGW-w64 compiler with
    # POSIX threads, zlib for it (libarchive is built from source), GoogleTest's
    # sources; npm (below) fetches the SQLite amalgamation; LLVM's linker,
    # which links the Windows programs (cmake/mingw-w64.cmake).
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 lld
  )
  # The browser tests run under Node; a Node.js that comes with its own npm
  # (as NodeSource's does) needs nothing more from Debian.
  if ! command -v node >/dev/null 2>&1; then
    packages+=(nodejs)
  fi
  if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
  fi
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(wrk)
fi

missing=()
for p in "${packages[@]}"; do
  # A Node.js installation of another origin brings its own npm.
  if [[ "$p" == npm ]] && command -v npm >/dev/null 2>&1; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
