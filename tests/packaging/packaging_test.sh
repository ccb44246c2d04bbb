#!/usr/bin/env bash
# Checks what reaches a bench PC: the installed tree, the Debian package, the
# manual page and the bash completion.
#   packaging_test.sh install|package|manpage|completion BUILD_DIR SOURCE_DIR
set -euo pipefail
check=$1 build=$2 src=$3
here="$src/tests/packaging"
work="$(mktemp -d "${TMPDIR:-/tmp}/kr7q-packaging.XXXXXX")"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Compares the files (not directories) under $1, relative to it, with the
# expected list.
same_files() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$work/got"
  diff -u "$here/installed_files.txt" "$work/got" || fail "files under $1 differ from installed_files.txt"
}

case $check in
  install)
    DESTDIR="$work/root" cmake --install "$build" --prefix /opt/kr7q >/dev/null
    same_files "$work/root/opt/kr7q"
    "$work/root/opt/kr7q/bin/kr7q-station" --version | grep -q '^kr7q-station ' ||
      fail "the installed program does not run"
    zcat "$work/root/opt/kr7q/share/man/man1/kr7q-station.1.gz" | grep -q '^\.TH KR7Q-STATION 1' ||
      fail "the installed manual page is not a compressed page of section 1"
    ;;
  package)
    (cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
      { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
    deb=("$work"/pkg/kr7q-station_*.deb)
    [ -f "${deb[0]}" ] || fail "no kr7q-station_*.deb made"
    dpkg-deb -c "${deb[0]}" | awk '$1 !~ /^d/ { print $NF }' | grep -v '^\./etc/' | sed 's|^\./usr/||' |
      LC_ALL=C sort >"$work/got"
    diff -u "$here/installed_files.txt" "$work/got" || fail "the package's files differ from installed_files.txt"
    # The example configuration is the one file under /etc, and a conffile.
    [ "$(dpkg-deb -c "${deb[0]}" | awk '$1 !~ /^d/ { print $NF }' | grep '^\./etc/')" = ./etc/kr7q-station.conf ] ||
      fail "the package does not carry /etc/kr7q-station.conf alone under /etc"
    dpkg-deb -e "${deb[0]}" "$work/control"
    [ "$(cat "$work/control/conffiles")" = /etc/kr7q-station.conf ] || fail "/etc/kr7q-station.conf is no conffile"
    depends="$(dpkg-deb -f "${deb[0]}" Depends)"
    for lib in libncursesw6 libssl3 libc6 libstdc++6; do
      [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
    done
    [ "$(dpkg-deb -f "${deb[0]}" Package)" = kr7q-station ] || fail "wrong package name"
    ;;
  manpage)
    page="$build/packaging/kr7q-station.1"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/out" 2>"$work/err"
    [ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "man reports warnings"; }
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
      grep -q "^\.SH $section\$" "$page" || fail "no section $section"
    done
    if grep -q '@[A-Z_]*@' "$page"; then fail "an unreplaced @...@ in the page"; fi
    ;;
  completion)
    # shellcheck source=/dev/null
    source "$src/packaging/kr7q-station.bash-completion"
    compopt() { :; }  # only valid inside a real completion
    mkdir -p "$work/dir/profiles.d"
    touch "$work/dir/bench.profile"
    cd "$work/dir"
    # The reply to the words on the command line (the last one is being typed).
    reply() {
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      _kr7q_station
      printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' '
    }
    expect() {
      local want=$1
      shift
      local got
      got="$(reply "$@")"
      [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
    }
    expect "--simulate --simulate=" kr7q-station --sim
    expect "--list-commands --list-ports" kr7q-station --list
    expect "-V" kr7q-station -V
    expect "bench.profile profiles.d" kr7q-station --simulate = ""
    expect "bench.profile" kr7q-station --simulate = b
    expect "--simulate=bench.profile" kr7q-station --simulate=b
    expect "profiles.d" kr7q-station --drive-root ""
    expect "trim-backup trim-restore" kr7q-station --simulate trim
    expect "identify send trim-backup trim-restore" kr7q-station --device /dev/ttyS0 ""
    expect "bench.profile" kr7q-station trim-restore b
    expect "--force" kr7q-station trim-restore --fo
    expect "" kr7q-station trim-backup a.trim ""
    expect "--drive-root=profiles.d" kr7q-station --drive-root=p
    # Devices: only serial ones, whatever this machine has.
    for d in $(reply kr7q-station --device /dev/); do
      [[ $d =~ ^/dev/(serial/by-id/.+|ttyS[0-9]+|ttyUSB[0-9]+|ttyACM[0-9]+)$ ]] || fail "--device offers $d"
    done
    ;;
  *)
    fail "unknown check $check"
    ;;
esac
