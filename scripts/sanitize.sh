#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (debug
# preset, build-debug/) and runs them. Any out-of-bounds access, use after
# free, leak or undefined behaviour stops the run with a report and a non-zero
# exit status.
#   JOBS  parallel build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-debug/CMakeCache.txt ]; then
  cmake --preset debug >&2
fi
cmake --build --preset debug -j "${JOBS:-$(nproc)}" >&2
ctest --preset debug
