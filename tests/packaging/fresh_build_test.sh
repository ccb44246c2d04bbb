#!/usr/bin/env bash
# Builds the project afresh from a copy of the source tree, as a newcomer or a
# bench admin does, and checks what comes out:
#   install_route  the README's "Installing" lines as written (the program
#                  preset, its build, cmake --install and cpack -G DEB), run in
#                  the copy with DESTDIR for the install and without sudo
#   debug          a plain Debug build with the tests on: no hardening is
#                  promised, and its packaging tests pass
#   werror         the program built as the CI build builds it, warnings as
#                  errors (-DKR7Q_WERROR=ON): the project's warning flags find
#                  nothing in it
#   fresh_build_test.sh install_route|debug|werror SOURCE_DIR
set -euo pipefail
check=$1 src=$2
work="$(mktemp -d "${TMPDIR:-/tmp}/kr7q-fresh.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The source as a clone has it: no build trees.
mkdir "$work/src"
tar -C "$src" --exclude='./build' --exclude='./build-*' --exclude='./.git' -cf - . | tar -C "$work/src" -xf -
jobs=${JOBS:-4}

case $check in
  install_route)
    # The commands of the README's Installing block, one a line; sudo goes
    # (the test installs into a DESTDIR), the apt line needs a bench PC.
    sed -n '/^## Installing/,/^## /p' "$src/README.md" | sed -n '/^```$/,/^```$/p' | grep -v '^```' |
      sed -e 's/[[:space:]]*#.*$//' -e 's/^sudo //' | grep -v '^apt ' >"$work/commands"
    [ "$(wc -l <"$work/commands")" -ge 3 ] || fail "no install commands found in README.md: $(cat "$work/commands")"
    grep -qx 'cmake --preset program && cmake --build --preset program' "$work/commands" ||
      fail "README's install route does not start with the program preset: $(cat "$work/commands")"
    while read -r line; do
      # Each line from the top of the copy, as typed in a fresh shell.
      (cd "$work/src" && CMAKE_BUILD_PARALLEL_LEVEL=$jobs DESTDIR="$work/root" bash -c "$line") \
        >"$work/out" 2>&1 || { tail -30 "$work/out" >&2; fail "'$line' failed"; }
    done <"$work/commands"
    [ -x "$work/root/usr/local/bin/kr7q-station" ] || fail "cmake --install put no program in /usr/local/bin"
    [ -f "$work/root/usr/local/share/man/man1/kr7q-station.1.gz" ] || fail "no manual page installed"
    [ -f "$work/root/usr/local/share/doc/kr7q-station/README.md.gz" ] || fail "no README installed"
    deb=("$work"/src/build/kr7q-station_*_*.deb)
    [ -f "${deb[0]}" ] || fail "cpack -G DEB made no package in build/"
    dpkg-deb -c "${deb[0]}" | grep -q '\./usr/share/man/man1/kr7q-station\.1\.gz$' || fail "the package lacks the manual page"
    ;;
  debug)
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKR7Q_TESTS=ON -DKR7Q_BENCH=OFF \
      >"$work/configure" 2>&1 || { cat "$work/configure" >&2; fail "a Debug build does not configure"; }
    grep -q 'Hardening: off' "$work/configure" || fail "a Debug build says it is hardened"
    # What the packaging tests need: the program and its compressed documents.
    cmake --build "$work/build" -j "$jobs" --target kr7q-station kr7q_docs >"$work/out" 2>&1 ||
      { tail -30 "$work/out" >&2; fail "the Debug build fails"; }
    if ctest --test-dir "$work/build" -N | grep -q 'packaging\.hardening'; then
      fail "a Debug build checks hardening it does not have"
    fi
    # The fresh-copy checks themselves are left out: each would copy and build again.
    ctest --test-dir "$work/build" -R '^packaging\.' -E '^packaging\.fresh_' --output-on-failure >"$work/ctest" 2>&1 ||
      { cat "$work/ctest" >&2; fail "the Debug build's packaging tests fail"; }
    ;;
  werror)
    cmake -S "$work/src" -B "$work/build" -G Ninja -DKR7Q_WERROR=ON -DKR7Q_TESTS=OFF -DKR7Q_BENCH=OFF \
      >"$work/configure" 2>&1 || { cat "$work/configure" >&2; fail "a build with KR7Q_WERROR=ON does not configure"; }
    cmake --build "$work/build" -j "$jobs" --target kr7q-station >"$work/out" 2>&1 ||
      { grep -E 'error|warning' "$work/out" | head -40 >&2; fail "the program does not build with warnings as errors"; }
    ;;
  *)
    fail "unknown check $check"
    ;;
esac
