#!/usr/bin/env bash
# Configures and builds the default preset (program, tests, benchmarks) into
# build/. A tree that run.sh configured for the program alone gets the tests and
# benchmarks switched on. In CI (CI=true) every compiler warning is an error
# (-DKR7Q_WERROR=ON), so a new warning fails the build the day it comes.
#   JOBS  parallel compile jobs (default: the number of processors)
#   CI    "true": warnings are errors
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
if [ "${CI:-}" = true ]; then
  werror=ON
fi
if ! grep -qs '^KR7Q_TESTS:BOOL=ON$' build/CMakeCache.txt ||
   ! grep -qs "^KR7Q_WERROR:BOOL=$werror\$" build/CMakeCache.txt; then
  cmake --preset default -DKR7Q_WERROR=$werror >&2
fi
cmake --build --preset default -j "${JOBS:-$(nproc)}" >&2
