#!/usr/bin/env bash
# Configures and builds the default preset (program, tests, benchmarks) into
# build/. A tree that run.sh configured for the program alone gets the tests and
# benchmarks switched on.
#   JOBS  parallel compile jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! grep -qs '^KR7Q_TESTS:BOOL=ON$' build/CMakeCache.txt; then
  cmake --preset default >&2
fi
cmake --build --preset default -j "${JOBS:-$(nproc)}" >&2
