#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs each one briefly on
# a fresh corpus. Exits non-zero when a target finds a crash, a hang or a leak,
# or when the targets cannot be built.
#   FUZZ_SECONDS  run time per target (default 5, a developer's quick look;
#                 .ci/run gives each target 90)
#   JOBS          parallel build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-5}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found; install clang and libclang-rt-14-dev (scripts/deps.sh)" >&2
  exit 1
fi

targets=()
for src in fuzz/*.cpp; do
  targets+=("$(basename "${src%.cpp}")")
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]}" >&2

work="$(mktemp -d "${TMPDIR:-/tmp}/kr7q-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  echo "fuzz: $t for ${seconds}s" >&2
  if ! (cd "$work" && "$OLDPWD/build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work/$t" >"$work/$t.log" 2>&1); then
    echo "fuzz: $t FAILED; the reproducer is kept in build-fuzz/crashes/$t:" >&2
    mkdir -p "build-fuzz/crashes/$t"
    cp "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* "build-fuzz/crashes/$t/" 2>/dev/null || true
    tail -40 "$work/$t.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units" "$work/$t.log" | sed "s/^/fuzz: $t /" >&2 || true
  fi
done
exit $status
