#!/bin/sh
# Configures the project with and without its test tools and checks what
# the build then holds:
#   check_configure.sh SOURCE_DIR CMAKE CTEST
# CMAKE_DISABLE_FIND_PACKAGE_GTest stands for a machine without
# GoogleTest.  Prints PASS or FAIL lines; exits non-zero on any failure.
set -u
src=$1
cmake=$2
ctest=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-configure.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0
note="GoogleTest not found: the C++ unit tests are left out"

gtest_installed=no
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed" &&
  gtest_installed=yes

# Cases: label | extra cmake arguments | times the note is printed |
# GoogleTest programs built (yes/no) | Yorick tests registered (yes/no)
cases="
without GoogleTest|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE|1|no|yes
tests off, without GoogleTest|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DMORV_BUILD_TESTS=OFF|0|no|no
tests off|-DMORV_BUILD_TESTS=OFF|0|no|no
with GoogleTest||0|yes|yes
"
n=0
echo "$cases" | while IFS='|' read -r label args notes unit yorick; do
  [ -n "$label" ] || continue
  if [ "$unit" = yes ] && [ "$gtest_installed" = no ]; then
    echo "SKIP: $label (libgtest-dev is not installed)"
    continue
  fi
  n=$((n + 1))
  b="$tmp/b$n"
  bad=0
  fail() { echo "FAIL: $label: $*"; bad=1; }
  # shellcheck disable=SC2086
  if ! "$cmake" -S "$src" -B "$b" -G "Unix Makefiles" $args >"$tmp/log" 2>&1; then
    fail "configure failed"
    cat "$tmp/log"
    echo 1 >"$tmp/failed"
    continue
  fi
  got=$(grep -c "$note" "$tmp/log")
  [ "$got" -eq "$notes" ] || fail "the GoogleTest note is printed $got times, want $notes"
  "$cmake" --build "$b" --target help >"$tmp/targets" 2>&1
  (cd "$b" && "$ctest" -N) >"$tmp/tests" 2>&1
  # The GoogleTest programs of this configuration, with the prefix of
  # the tests each registers (before a build, one stand-in test each,
  # TARGET_NOT_BUILT).
  programs="morv_unit_tests:unit morv_alarm_tests:alarm morv_feedback_tests:feedback morv_thread_tests:threads"
  for p in $programs; do
    target=${p%%:*}
    prefix=${p#*:}
    if grep -q "$target" "$tmp/targets"; then
      [ "$unit" = yes ] || fail "$target is built"
    else
      [ "$unit" = no ] || fail "$target is left out"
    fi
    if grep -Eq " ($prefix\.|${target}_NOT_BUILT)" "$tmp/tests"; then
      [ "$unit" = yes ] || fail "$prefix tests are registered"
    elif [ "$unit" = yes ] && [ "$yorick" = yes ]; then
      fail "no $prefix test is registered"
    fi
  done
  if grep -q " yorick\.test_" "$tmp/tests"; then
    [ "$yorick" = yes ] || fail "Yorick tests are registered"
  else
    [ "$yorick" = no ] || fail "no Yorick test is registered"
  fi
  grep -q "morv_fftw3" "$tmp/targets" || fail "no plugin target"
  if [ "$bad" -eq 0 ]; then echo "PASS: $label"; else echo 1 >"$tmp/failed"; fi
done
[ -f "$tmp/failed" ] && failed=1

if [ "$failed" -ne 0 ]; then echo "FAIL: configure check"; exit 1; fi
echo "PASS: configure check"
