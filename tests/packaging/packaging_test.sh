#!/usr/bin/env bash
# Checks what reaches a bench PC: the installed tree, the Debian package (its
# control fields, copyright file, changelog, compressed documents, lintian's
# verdict when lintian is installed), the program's hardening, the manual page
# and the bash completion.
#   packaging_test.sh install|package|hardening|manpage|completion BUILD_DIR SOURCE_DIR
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
    zcat "$work/root/opt/kr7q/share/man/man1/kr7q-station.1.gz" >"$work/page"
    grep -q '^\.TH KR7Q-STATION 1' "$work/page" ||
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
    for lib in libncursesw6 libssl3 libtomlplusplus3 libre2-9 libpq5 libc6 libstdc++6; do
      [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
    done
    # README names every package the package depends on, and every one that
    # building the program needs (scripts/deps.sh program), in backquotes. A
    # sanitizer build's package also needs the sanitizers' runtimes, which no
    # bench package carries.
    for lib in $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | grep . |
                 grep -Ev '^lib(asan|ubsan|lsan|tsan)[0-9]*$'); do
      grep -q "\`$lib\`" "$src/README.md" || fail "README.md does not name $lib, which the package depends on ($depends)"
    done
    for pkg in $(sed -n 's/^program_pkgs=(\(.*\))$/\1/p' "$src/scripts/deps.sh"); do
      grep -q "\`$pkg\`" "$src/README.md" || fail "README.md does not name $pkg, which run.sh installs"
    done
    [ "$(dpkg-deb -f "${deb[0]}" Package)" = kr7q-station ] || fail "wrong package name"
    # The maintainer is the one the build was configured with.
    cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
    want_maintainer="$(cache KR7Q_MAINTAINER_NAME) <$(cache KR7Q_MAINTAINER_EMAIL)>"
    [ "$(dpkg-deb -f "${deb[0]}" Maintainer)" = "$want_maintainer" ] ||
      fail "Maintainer is '$(dpkg-deb -f "${deb[0]}" Maintainer)', the build says '$want_maintainer'"
    dpkg-deb -f "${deb[0]}" Description >"$work/description"
    if awk 'length > 80' "$work/description" | grep .; then fail "description lines over 80 columns"; fi
    [ "$(wc -l <"$work/description")" -ge 4 ] || fail "the extended description is too short"

    dpkg-deb -x "${deb[0]}" "$work/root"
    doc="$work/root/usr/share/doc/kr7q-station"
    # A machine-readable copyright file naming the licence, pointing at
    # Debian's copy of its text.
    head -1 "$doc/copyright" |
      grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "the copyright file is not in the machine-readable format"
    grep -qx 'License: Apache-2.0' "$doc/copyright" || fail "the copyright file names no Apache-2.0 licence"
    grep -q '/usr/share/common-licenses/Apache-2.0' "$doc/copyright" ||
      fail "the copyright file does not point at /usr/share/common-licenses/Apache-2.0"
    grep -q '^Copyright: [0-9]' "$doc/copyright" || fail "the copyright file has no Copyright: line"
    # The changelog: compressed, and its latest entry is this version.
    gzip -t "$doc/changelog.gz" || fail "changelog.gz is not gzip"
    zcat "$doc/changelog.gz" >"$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$(dpkg-deb -f "${deb[0]}" Version)" ] ||
      fail "the changelog's latest entry is not version $(dpkg-deb -f "${deb[0]}" Version)"
    gzip -t "$doc/README.md.gz" || fail "README.md.gz is not gzip"
    # Stripped, the compiler's notes included.
    program="$work/root/usr/bin/kr7q-station"
    if readelf -SW "$program" | grep -E '\.comment|\.symtab'; then fail "the packaged program is not stripped"; fi
    # No error or warning from lintian; the screen texts' spellings are
    # overridden (and so still match what the program holds).
    if command -v lintian >/dev/null; then
      lintian --show-overrides -EvIL +pedantic "${deb[0]}" >"$work/lintian" 2>&1 || true
      if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian reports errors or warnings"; fi
      for word in UNKOWN REFENCE TRANLATION Occured; do
        grep -q "^O: kr7q-station: spelling-error-in-binary $word " "$work/lintian" ||
          { cat "$work/lintian" >&2; fail "the override of $word is not in use"; }
      done
    else
      echo "lintian is not installed: the package was not checked with it (scripts/deps.sh)" >&2
    fi
    ;;
  hardening)
    # The program as built: PIE, RELRO with immediate binding, the stack
    # protector and fortified libc calls, read from the ELF itself, then by
    # hardening-check where devscripts is installed.
    program="$build/kr7q-station"
    # Read whole into files: grep -q stopping early would break the pipe.
    readelf -hldW "$program" >"$work/elf"
    nm -D "$program" >"$work/symbols"
    grep -q 'Type: *DYN' "$work/elf" || fail "the program is not position independent"
    grep -q GNU_RELRO "$work/elf" || fail "the program has no RELRO segment"
    grep -qE '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*NOW' "$work/elf" || fail "the program is not bound at once"
    grep -q ' U __stack_chk_fail' "$work/symbols" || fail "the program has no stack protector"
    grep -qE ' U __[a-z]+_chk(@|$)' "$work/symbols" || fail "the program calls no fortified function"
    if command -v hardening-check >/dev/null; then
      hardening-check --nocfprotection "$program" >"$work/hardening" ||
        { cat "$work/hardening" >&2; fail "hardening-check refuses the program"; }
    else
      echo "hardening-check is not installed (devscripts): only the ELF was read" >&2
    fi
    ;;
  manpage)
    page="$build/packaging/kr7q-station.1"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/out" 2>"$work/err"
    [ ! -s "$work/err" ] || { cat "$work/err" >&2; fail "man reports warnings"; }
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
      grep -q "^\.SH $section\$" "$page" || fail "no section $section"
    done
    if grep -q '@[A-Z_]*@' "$page"; then fail "an unreplaced @...@ in the page"; fi
    # A port that cannot be opened is told as the technician sees it.
    grep -q '" COM PORT OPEN FAIL "' "$page" || fail "the page does not quote the pane's \" COM PORT OPEN FAIL \""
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
    expect "db-init identify report run send trim-backup trim-restore upload" kr7q-station --device /dev/ttyS0 ""
    expect "profiles.d" kr7q-station report ""
    expect "--records-db" kr7q-station --records-d
    expect "profiles.d" kr7q-station upload ""
    expect "bench.profile" kr7q-station run b
    expect "bench.profile" kr7q-station trim-restore b
    expect "--force" kr7q-station trim-restore --forc
    expect "" kr7q-station trim-backup a.trim ""
    expect "--drive-root=profiles.d" kr7q-station --drive-root=p
    expect "csv" kr7q-station --summary --format c
    expect "profiles.d" kr7q-station --summary ""
    expect "bench.profile" kr7q-station run x.toml --junit b
    # Every option --help lists is offered.
    mapfile -t help_options < <("$build/kr7q-station" --help | grep -oE '^ +(-[A-Za-z], )?--[a-z-]+' |
                                grep -oE -- '--[a-z-]+')
    [ "${#help_options[@]}" -ge 7 ] || fail "no options read from --help"
    offered=" $(reply kr7q-station --) "
    for o in "${help_options[@]}"; do
      [[ $offered == *" $o "* ]] || fail "completing '--' does not offer $o (--help lists it)"
    done
    # After send: the dictionary's names, but not those the job refuses nor
    # the dictionary's end mark.
    PATH="$build:$PATH"
    names=" $(reply kr7q-station send "") "
    for name in TEST_MODE_ACK TEST_MODE_ACK_7Q NORM_MODE_ACK NORM_MODE_ACK_7Q TERM_TEST "#"; do
      [[ $names != *" $name "* ]] || fail "completing after send offers $name, which the job refuses"
    done
    for name in GET_IMEI SET_PL DMY_SIM_ENA KEY_M_P; do
      [[ $names == *" $name "* ]] || fail "completing after send does not offer $name"
    done
    expect "" kr7q-station send TE
    expect "GET_IMEI GET_IMEI_NEW" kr7q-station send GET_IM
    # Devices: only serial ones, whatever this machine has.
    for d in $(reply kr7q-station --device /dev/); do
      [[ $d =~ ^/dev/(serial/by-id/.+|ttyS[0-9]+|ttyUSB[0-9]+|ttyACM[0-9]+)$ ]] || fail "--device offers $d"
    done
    ;;
  *)
    fail "unknown check $check"
    ;;
esac
