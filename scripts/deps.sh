#!/usr/bin/env bash
# Makes sure the Debian packages the station needs are present.
#   scripts/deps.sh program   what building and running the program needs (run.sh)
#   scripts/deps.sh [all]     that and what the tests, benchmarks, fuzzers and
#                             the package check need (test.sh)
# As root it installs what is missing with apt-get; otherwise it prints the one
# command that would do it and fails.
set -euo pipefail

program_pkgs=(cmake ninja-build g++ pkg-config libncurses-dev nlohmann-json3-dev libssl-dev libtomlplusplus-dev libre2-dev libpq-dev)
# GoogleTest and Benchmark; tmux drives the real program in a terminal; strace
# counts the end-to-end benchmark's system calls; clang
# and its runtime build the fuzzers; man-db checks the manual page; dpkg-dev and
# file let cpack work out the package's library dependencies; lintian checks
# the package and devscripts' hardening-check the program's hardening;
# python3-jsonschema checks the records the tests write against their schema;
# libxml2-utils' xmllint reads the JUnit XML of a plan's run in the tests; the
# report's page is opened by headless Chromium and its screenshot looked at
# with python3-pil; postgresql's server runs the records database's tests in a
# private cluster (its own "main" cluster, if the install made one, is never used).
developer_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev tmux strace clang libclang-rt-14-dev
                man-db dpkg-dev file lintian devscripts python3-jsonschema libxml2-utils
                chromium-headless-shell python3-pil postgresql)

case "${1:-all}" in
  program) need_pkgs=("${program_pkgs[@]}") ;;
  all) need_pkgs=("${program_pkgs[@]}" "${developer_pkgs[@]}") ;;
  *)
    echo "usage: $0 [program|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${need_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >&2
else
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
