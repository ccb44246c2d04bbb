#!/usr/bin/env bash
# Makes sure the Debian packages the station builds and tests with are present.
# As root it installs what is missing with apt-get; otherwise it prints the one
# command that would do it and fails.
set -euo pipefail

need_pkgs=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev
           libbenchmark-dev tmux strace clang libclang-rt-14-dev)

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
