#!/usr/bin/env bash
# Builds the station and runs the whole test suite (plain, then under the
# sanitizers, then a short fuzz run); exits non-zero when any part fails.
#   JOBS  parallel build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh all
scripts/build.sh
status=0
ctest --preset default || status=$?
# The same tests again under the address and undefined-behaviour sanitizers.
scripts/sanitize.sh || status=$?
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh || status=$?
fi
exit $status
