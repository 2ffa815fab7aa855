#!/bin/sh
# Checks which Debian packages ./run asks for, per job and per user:
#   check_run.sh SOURCE_DIR
# A copy of ./run runs with a PATH of stand-ins: dpkg-query reports the
# packages listed in FAKE_MISSING as missing, id reports FAKE_UID, and
# apt-get, sudo, cmake, yorick, ctest and the bench runners only record how they
# were called.  When run as root with useradd, one case runs as a real
# user without sudo.  Prints PASS or FAIL lines; exits non-zero on any
# failure.
set -u
src=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-run.XXXXXX") || exit 1
user=""
cleanup() {
  [ -n "$user" ] && userdel "$user" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
chmod 755 "$tmp"
failed=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failed=1; }

# The script under test, alone in a fake checkout.
mkdir -p "$tmp/repo/bench/core" "$tmp/repo/bench/r2r" "$tmp/repo/bench/convolution" \
  "$tmp/repo/build" "$tmp/bin" "$tmp/bin-sudo"
cp "$src/run" "$tmp/repo/run"

# Stand-ins.  Each records "NAME ARGS" in $CALLS.
record() {
  cat >"$1" <<STUB
#!/bin/sh
echo "$2 \$*" >>"\$CALLS"
STUB
  chmod 755 "$1"
}
for c in apt-get cmake yorick ctest cpack dpkg-buildflags; do record "$tmp/bin/$c" "$c"; done
for b in core r2r convolution; do record "$tmp/repo/bench/$b/run" "bench/$b/run"; done
record "$tmp/bin-sudo/sudo" sudo
# cpack leaves a package where it runs.
echo ': >stub.deb' >>"$tmp/bin/cpack"
# sudo runs its command after recording it.
echo 'exec "$@"' >>"$tmp/bin-sudo/sudo"
cat >"$tmp/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p in $FAKE_MISSING; do
  [ "$p" = "$3" ] && { echo "dpkg-query: no packages found matching $3" >&2; exit 1; }
done
printf 'install ok installed'
STUB
cat >"$tmp/bin/id" <<'STUB'
#!/bin/sh
[ -n "${FAKE_UID:-}" ] && [ "$1" = "-u" ] && { echo "$FAKE_UID"; exit 0; }
exec /usr/bin/id "$@"
STUB
chmod 755 "$tmp/bin/dpkg-query" "$tmp/bin/id"
for c in dirname grep env nproc cat ls rm awk cut; do
  ln -s "$(command -v $c)" "$tmp/bin/$c"
done

mpi_pkgs="yorick-mpy-openmpi openmpi-bin libopenmpi-dev libfftw3-mpi-dev"
all="yorick yorick-dev libfftw3-dev cmake g++ make pkg-config ghostscript libgtest-dev valgrind python3-scipy $mpi_pkgs"
build_pkgs="yorick yorick-dev libfftw3-dev cmake g++ make pkg-config"

# Runs the copy of ./run: run_case LABEL JOB UID SUDO MISSING
run_case() {
  : >"$tmp/calls"
  path="$tmp/bin"
  [ "$4" = yes ] && path="$tmp/bin-sudo:$path"
  (cd / && CALLS="$tmp/calls" FAKE_UID=$3 FAKE_MISSING=$5 PATH=$path \
     /bin/sh "$tmp/repo/run" $2) >"$tmp/out" 2>&1
  rc=$?
}

# Checks that every word of WANT is (or, with !, is not) a word of TEXT.
has_words() {  # has_words LABEL TEXT WANT...
  label=$1; text=" $2 "; shift 2
  for w in "$@"; do
    case $w in
      !*) case "$text" in *" ${w#!} "*) fail "$label: names ${w#!}";; esac ;;
      *)  case "$text" in *" $w "*) ;; *) fail "$label: does not name $w";; esac ;;
    esac
  done
}

# Cases: label | job | uid | sudo on PATH | missing packages | expected
# exit status | packages that must (or, with !, must not) be named in the
# refusal or installed | MORV_BUILD_TESTS value | program the job runs.
cases="
demo as user without sudo|demo|1000|no|$all|1|$build_pkgs ghostscript !libgtest-dev !valgrind !yorick-mpy-openmpi||
test as user without sudo|test|1000|no|$all|1|$build_pkgs ghostscript libgtest-dev valgrind $mpi_pkgs||
bench as user without sudo|bench|1000|no|$all|1|$build_pkgs !ghostscript !libgtest-dev !valgrind||
demo as root|demo|0|no|$all|0|$build_pkgs ghostscript !libgtest-dev !valgrind !libfftw3-mpi-dev|OFF|yorick
test as root|test|0|no|$all|0|$build_pkgs ghostscript libgtest-dev valgrind $mpi_pkgs|ON|ctest
bench as root|bench|0|no|$all|0|$build_pkgs !ghostscript !libgtest-dev !valgrind|OFF|bench/core/run
a topic's benchmark|bench-r2r|0|no|$all|0|$build_pkgs python3-scipy !ghostscript !valgrind|OFF|bench/r2r/run
a topic's former name|bench-conv|0|no|$all|0|$build_pkgs python3-scipy !valgrind|OFF|bench/convolution/run
test as root, one tool missing|test|0|no|valgrind|0|valgrind !yorick !libgtest-dev|ON|ctest
demo as user with sudo|demo|1000|yes|ghostscript|0|ghostscript !valgrind|OFF|yorick
demo as user, nothing missing|demo|1000|no||0||OFF|yorick
unknown job|frobnicate|0|no|$all|2|||
"
echo "$cases" | while IFS='|' read -r label job uid sudo missing want_rc names tests prog; do
  [ -n "$label" ] || continue
  run_case "$label" "$job" "$uid" "$sudo" "$missing"
  bad=0
  fail() { echo "FAIL: $*"; bad=1; }
  [ "$rc" -eq "$want_rc" ] || fail "$label: exit status $rc, want $want_rc"
  installs=$(sed -n 's/^apt-get .* install -y -qq --no-install-recommends //p' "$tmp/calls")
  if [ "$want_rc" -eq 1 ]; then
    # A refusal: one message naming the packages, and nothing tried.
    grep -q "sudo" "$tmp/out" && fail "$label: mentions sudo"
    grep -q "^apt-get" "$tmp/calls" && fail "$label: ran apt-get"
    grep -q "^cmake" "$tmp/calls" && fail "$label: went on to build"
    line=$(grep "apt-get install" "$tmp/out")
    [ -n "$line" ] || fail "$label: no apt-get install command in the message"
    has_words "$label" "$(echo "$line" | sed 's/.*apt-get install//; s/[),].*//')" $names
  elif [ "$want_rc" -eq 2 ]; then
    grep -q "usage" "$tmp/out" || fail "$label: no usage message"
    [ -s "$tmp/calls" ] && fail "$label: ran $(head -n 1 "$tmp/calls")"
  else
    if [ -z "$missing" ]; then
      grep -q "^apt-get" "$tmp/calls" && fail "$label: ran apt-get with nothing missing"
    else
      [ -n "$installs" ] || fail "$label: installed nothing"
      has_words "$label" "$installs" $names
      if [ "$sudo" = yes ]; then
        grep -q "^sudo .*apt-get.* install" "$tmp/calls" || fail "$label: did not install through sudo"
      elif grep -q "^sudo" "$tmp/calls"; then
        fail "$label: used sudo"
      fi
    fi
    grep -q "^cmake .*-DMORV_BUILD_TESTS=$tests" "$tmp/calls" \
      || fail "$label: not configured with MORV_BUILD_TESTS=$tests"
    grep -q "^$prog " "$tmp/calls" || fail "$label: did not run $prog"
  fi
  if [ "$bad" -eq 0 ]; then pass "$label"; else cat "$tmp/out"; echo 1 >"$tmp/failed"; fi
done
fail() { echo "FAIL: $*"; failed=1; }
[ -f "$tmp/failed" ] && failed=1

# The install jobs, nothing missing: label | job and options | uid | sudo
# on PATH | made first | exit status | calls that must be made (extended
# regular expressions, space-separated) | calls that must not.  An
# install for every user needs root or sudo, and only that step runs as
# root; one for oneself never asks for either.
install_cases='
for everyone, user without sudo|install|1000|no|:|1||^cmake
for everyone, user with sudo|install|1000|yes|:|0|^cmake_-S_._-B_build-install_.*-DMORV_BUILD_TESTS=OFF.*-DMORV_USER_INSTALL=OFF ^sudo_cmake_--install_build-install$|^sudo_cmake_-S ^sudo_cmake_--build
for everyone, as root|install|0|no|:|0|^cmake_--install_build-install$|^sudo
for oneself, without sudo|install --user|1000|no|:|0|^cmake_-S_._-B_build-install-user_.*-DMORV_USER_INSTALL=ON ^cmake_--install_build-install-user$|^sudo
with the distributed library|install --user --mpi|1000|no|:|0|-DMORV_BUILD_MPI=ON|-DMORV_THREADS
the former threads option|install --threads|0|no|:|2||^cmake
unknown option|install --frob|0|no|:|2||^cmake
uninstall, never installed|uninstall|1000|yes|:|0||^cmake ^sudo
uninstall for everyone, with sudo|uninstall|1000|yes|mkdir -p build-install && : >build-install/install_manifest.txt|0|^sudo_cmake_--build_build-install_--target_uninstall$|
uninstall for everyone, user without sudo|uninstall|1000|no|mkdir -p build-install && : >build-install/install_manifest.txt|1||^cmake
uninstall for oneself|uninstall --user|1000|no|mkdir -p build-install-user && : >build-install-user/install_manifest.txt|0|^cmake_--build_build-install-user_--target_uninstall$|^sudo
package, as root|package|0|no|mkdir -p build-deb|0|^cmake_-S_._-B_build-deb_.*-DMORV_INTERPRETER_DIRS=ON.*-DCMAKE_INSTALL_PREFIX=/usr ^cpack_-G_DEB$|^sudo
the former threaded package|package --threads|0|no|:|2||^cmake
'
while IFS='|' read -r label job uid sudo before want_rc must mustnot; do
  [ -n "$label" ] || continue
  rm -rf "$tmp/repo/build-install" "$tmp/repo/build-install-user" "$tmp/repo/build-deb"*
  (cd "$tmp/repo" && eval "$before")
  run_case "$label" "$job" "$uid" "$sudo" ""
  bad=0
  [ "$rc" -eq "$want_rc" ] || { fail "$label: exit status $rc, want $want_rc"; bad=1; }
  calls=$(tr ' ' '_' <"$tmp/calls")
  for re in $must; do
    echo "$calls" | grep -Eq -- "$re" || { fail "$label: no call matches $re"; bad=1; }
  done
  for re in $mustnot; do
    echo "$calls" | grep -Eq -- "$re" && { fail "$label: a call matches $re"; bad=1; }
  done
  [ "$want_rc" -eq 1 ] && ! grep -q "root" "$tmp/out" &&
    { fail "$label: the refusal does not say root is needed"; bad=1; }
  [ "$(wc -l <"$tmp/out")" -le 2 ] || { fail "$label: more than two lines of output"; bad=1; }
  if [ "$bad" -eq 0 ]; then pass "install job: $label"; else cat "$tmp/out" "$tmp/calls"; fi
done <<EOF_CASES
$install_cases
EOF_CASES

# A real user without root and without sudo.
if [ "$(id -u)" -eq 0 ] && command -v useradd >/dev/null 2>&1 &&
   command -v runuser >/dev/null 2>&1; then
  user="morvt$$"
  if useradd -M -d "$tmp" -s /bin/sh "$user" >/dev/null 2>&1; then
    : >"$tmp/calls"
    chmod 666 "$tmp/calls"
    runuser -u "$user" -- env CALLS="$tmp/calls" FAKE_MISSING="ghostscript" \
      PATH="$tmp/bin" /bin/sh "$tmp/repo/run" demo >"$tmp/out" 2>&1
    rc=$?
    if [ "$rc" -eq 1 ] && grep -q "apt-get install ghostscript" "$tmp/out" &&
       ! grep -q "sudo" "$tmp/out" && ! grep -q "^apt-get" "$tmp/calls"; then
      pass "a real user without sudo gets the list of packages"
    else
      fail "a real user without sudo (exit status $rc):"
      cat "$tmp/out"
    fi
  else
    echo "SKIP: useradd failed; no check as a real user"
  fi
else
  echo "SKIP: not root; no check as a real user"
fi

if [ "$failed" -ne 0 ]; then echo "FAIL: run package check"; exit 1; fi
echo "PASS: run package check"
