#!/usr/bin/env bash
# Builds the station and starts it. With no options it runs against the
# simulated handset; give options (for example --device /dev/ttyUSB0) to use a
# real adapter.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
if [ $# -eq 0 ]; then
  exec build/kr7q-station --simulate
fi
exec build/kr7q-station "$@"
