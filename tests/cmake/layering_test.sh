#!/usr/bin/env bash
# Checks that the libraries are kept apart as the build declares them.
#   layering_test.sh includes SOURCE_DIR WORK_ROOT GENERATOR CXX_COMPILER
#     a small project built with the real kr7q_subsystem(): a table of includes
#     that must build and includes that must fail, with the reason.
#   layering_test.sh include_dirs SOURCE_DIR BUILD_DIR
#     no file of the real build sees the whole source tree as an include root.
#   layering_test.sh no_fakes PROGRAM FAKES_LIBRARY TEST_PROGRAM
#     the program holds none of the fakes' symbols (a test program does: the
#     check can see them).
#   layering_test.sh no_link SOURCE_DIR FOLDER...
#     no file of src/FOLDER names the link (its class, buffers, mode state,
#     senders or headers): those layers reach the handset through the session.
#   layering_test.sh no_screen SCREEN_LIBRARY LIBRARY...
#     the code of each LIBRARY (the screen-free layers) uses nothing of the
#     console, the screen model or a keyboard (SCREEN_LIBRARY does: the check
#     can see such uses).
set -euo pipefail
check=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

case $check in
  includes)
    src=$2
    work="$(mktemp -d "${3:-${TMPDIR:-/tmp}}/kr7q-layering.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    # Three libraries: low; mid declares low and its header includes low's;
    # top's DEPS and top.cpp come from the case.
    write_project() {  # top_deps top_source low_source [more CMake after the libraries]
      local p=$work/project
      rm -rf "$p"
      mkdir -p "$p/src/low" "$p/src/mid" "$p/src/top"
      cat >"$p/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(layering_probe LANGUAGES CXX)
include($src/cmake/kr7q_subsystem.cmake)
add_subdirectory(src)
EOF
      cat >"$p/src/CMakeLists.txt" <<EOF
kr7q_subsystem(low)
kr7q_subsystem(mid DEPS kr7q_low)
kr7q_subsystem(top $1)
${4:-}
EOF
      printf '#pragma once\ninline int low() { return 1; }\n' >"$p/src/low/low.h"
      printf '%b\nint low_value() { return 1; }\n' "$3" >"$p/src/low/low.cpp"
      printf '#pragma once\n#include "low/low.h"\ninline int mid() { return low() + 1; }\n' \
        >"$p/src/mid/mid.h"
      printf '#include "mid/mid.h"\nint mid_value() { return mid(); }\n' >"$p/src/mid/mid.cpp"
      printf '%b\nint top_value() { return 3; }\n' "$2" >"$p/src/top/top.cpp"
    }
    # name | top's DEPS | top.cpp's includes | low.cpp's includes | expected: ok, or
    # a text the failed build must show | more CMake after the libraries
    cases=(
      'declared|DEPS kr7q_mid|#include "mid/mid.h"||ok'
      'declared, and one below it|DEPS kr7q_mid kr7q_low|#include "mid/mid.h"\n#include "low/low.h"||ok'
      'reached only through the DEPS of mid|DEPS kr7q_mid|#include "low/low.h"||top/top.cpp: #include "low/low.h": kr7q_top does not declare kr7q_low'
      'nothing declared||#include "mid/mid.h"||top/top.cpp: #include "mid/mid.h": kr7q_top does not declare kr7q_mid'
      'upward|DEPS kr7q_mid||#include "mid/mid.h"|low/low.cpp: #include "mid/mid.h": kr7q_low does not declare kr7q_mid'
      'upward through a macro, past the check|DEPS kr7q_mid||#define HEADER "mid/mid.h"\n#include HEADER|mid/mid.h: No such file'
      'upward by a relative path|DEPS kr7q_mid||#include "../mid/mid.h"|low/low.cpp: #include "../mid/mid.h": kr7q_low includes a header of kr7q_mid by a relative path'
      'a declared library by a relative path|DEPS kr7q_mid|#include "../mid/mid.h"||top/top.cpp: #include "../mid/mid.h": kr7q_top includes a header of kr7q_mid by a relative path'
      'a declared library in angle brackets|DEPS kr7q_mid|#include <mid/mid.h>||top/top.cpp: #include <mid/mid.h>: kr7q_top includes a header of kr7q_mid with angle brackets'
      'upward in angle brackets|DEPS kr7q_mid||#include <mid/mid.h>|low/low.cpp: #include <mid/mid.h>: kr7q_low includes a header of kr7q_mid with angle brackets'
      'system headers in angle brackets|DEPS kr7q_mid|#include <vector>\n#include <sys/types.h>\n#include "mid/mid.h"||ok'
      'a library kept from reaching one it reaches through DEPS|DEPS kr7q_mid|||kr7q_top reaches kr7q_low through its DEPS|kr7q_must_not_reach(kr7q_top kr7q_low)'
      'a library kept from reaching one it does not reach|DEPS kr7q_low|||ok|kr7q_must_not_reach(kr7q_top kr7q_mid)'
    )
    for row in "${cases[@]}"; do
      IFS='|' read -r name deps top_inc low_inc want extra <<<"$row"
      write_project "$deps" "$top_inc" "$low_inc" "$extra"
      log=$work/log
      if cmake -S "$work/project" -B "$work/build" -G "$4" -DCMAKE_CXX_COMPILER="$5" >"$log" 2>&1 &&
         cmake --build "$work/build" >>"$log" 2>&1; then
        [ "$want" = ok ] || { cat "$log" >&2; fail "$name: built, but should fail with: $want"; }
      else
        [ "$want" != ok ] || { cat "$log" >&2; fail "$name: failed, but should build"; }
        grep -qF -- "$want" "$log" || { cat "$log" >&2; fail "$name: failed without: $want"; }
      fi
      rm -rf "$work/build"
      echo "ok: $name"
    done
    ;;
  include_dirs)
    src=$2 build=$3
    [ -s "$build/compile_commands.json" ] || fail "no $build/compile_commands.json"
    # Every -I the compiler is given, and none may be the source tree's src/
    # or a folder in it (each library's root holds only a link to its folder).
    grep -o -- '-I[^ "]*' "$build/compile_commands.json" | sort -u >"${TMPDIR:-/tmp}/kr7q-incdirs.$$"
    trap 'rm -f "${TMPDIR:-/tmp}/kr7q-incdirs.$$"' EXIT
    grep -q -- "-I$build/include/platform\$" "${TMPDIR:-/tmp}/kr7q-incdirs.$$" ||
      fail "the platform library's own include root is not in use"
    if grep -E -- "^-I$src/src(/|\$)" "${TMPDIR:-/tmp}/kr7q-incdirs.$$"; then
      fail "the source tree's src/ (or a folder of it) is an include root"
    fi
    ;;
  no_fakes)
    program=$2 fakes=$3 test_program=$4
    work="$(mktemp -d "${TMPDIR:-/tmp}/kr7q-layering.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    # The fakes' own definitions: code and data the fakes library defines
    # (weak copies of inline functions and templates are left out: the program
    # may hold the same ones from the real headers).
    nm --defined-only "$fakes" | awk '$2 ~ /^[TDRB]$/ { print $3 }' | LC_ALL=C sort -u >"$work/fakes"
    [ -s "$work/fakes" ] || fail "no symbols read from $fakes"
    defined() { nm --defined-only "$1" | awk '{ print $3 }' | LC_ALL=C sort -u; }
    defined "$test_program" >"$work/test_program"
    [ -n "$(LC_ALL=C comm -12 "$work/fakes" "$work/test_program")" ] ||
      fail "the check cannot see the fakes in $test_program, which links them"
    defined "$program" >"$work/program"
    found="$(LC_ALL=C comm -12 "$work/fakes" "$work/program")"
    [ -z "$found" ] || fail "the program holds symbols of the fakes: $(echo "$found" | c++filt | head -5)"
    if nm -C --defined-only "$program" | grep -E 'kr7q::(Fake|MapEnv)'; then
      fail "the program holds a fake"
    fi
    ;;
  no_screen)
    screen_user=$2
    shift 2
    # What the library's own objects call or use without defining it.
    screen_uses() { nm -C --undefined-only "$1" | grep -E 'kr7q::(Cons|Screen|Keyboard|NoKeys)\b' || true; }
    [ -n "$(screen_uses "$screen_user")" ] || fail "the check cannot see the screen used by $screen_user"
    for lib in "$@"; do
      found="$(screen_uses "$lib")"
      [ -z "$found" ] || fail "$(basename "$lib") uses the screen or a keyboard: $(echo "$found" | head -5)"
      echo "ok: $(basename "$lib")"
    done
    ;;
  no_link)
    src=$2
    shift 2
    # Names of the link: its class, its buffers and state, its senders and
    # receivers, its report types, and its headers.
    link_names='\bSfa\b|\bsfa_(s_param|r_param|stat|sw|power|send[a-z_]*|recv[a-z_]*|open|close|232_[a-z]*|ms_[a-z]*|status|rdat_chk|ack_chk)\b|\bmode_stat\b|\bCommand(Report|Outcome)\b|#[ \t]*include[ \t]*["<]link/'
    names_in() { grep -rnE "$link_names" "$src/src/$1" || true; }
    [ -n "$(names_in link)" ] || fail "the check cannot see the link's names in src/link"
    for folder in "$@"; do
      found="$(names_in "$folder")"
      [ -z "$found" ] || fail "src/$folder names the link (it goes through the handset session): $(echo "$found" | head -5)"
      echo "ok: $folder"
    done
    ;;
  *)
    fail "unknown check $check"
    ;;
esac
