#!/usr/bin/env bash
# Builds the station and runs the whole test suite; exits with the suite's status.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh all
scripts/build.sh
status=0
ctest --preset default || status=$?
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh || status=$?
fi
exit $status
