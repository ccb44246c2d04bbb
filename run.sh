#!/usr/bin/env bash
# Builds the station program alone (no tests, benchmarks or fuzzers) and starts
# it. With no options it runs against the simulated handset; give options (for
# example --device /dev/ttyUSB0) to use a real adapter.
#   JOBS  parallel compile jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh program
# A build tree made by test.sh is kept as it is (tests and all); a fresh one is
# configured for the program only, so the developers' packages are not needed.
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset program >&2
fi
cmake --build --preset program -j "${JOBS:-$(nproc)}" >&2
if [ $# -eq 0 ]; then
  exec build/kr7q-station --simulate
fi
exec build/kr7q-station "$@"
