#!/bin/sh
# Installs the package from a fresh build and checks that Yorick finds it.
#   check_install.sh user   SOURCE_DIR YORICK CMAKE
#       install under ~/.yorick of a fresh HOME; a fresh interactive yorick,
#       told nothing, must have every public name autoloaded and load the
#       installed package, from another directory and from the top of the
#       source tree; batch scripts include it; uninstall removes it all.
#   check_install.sh prefix SOURCE_DIR YORICK CMAKE
#       `cmake --install --prefix` into a throwaway tree, which a fresh
#       yorick adds as Debian's does /usr/local/lib/yorick; uninstall.
#   check_install.sh system SOURCE_DIR YORICK CMAKE
#       DESTDIR installs: the default layout lands under the add-on tree
#       the interpreter names, the package layout in its own directories.
#   check_install.sh nonroot SOURCE_DIR YORICK CMAKE
#       as a throwaway user without root or sudo (made with useradd; needs
#       root, exits with status 77, "skipped", otherwise), in that user's
#       copy of the source tree: the README's lines ./run install --user
#       and ./run uninstall --user, a per-user CMake install in a build
#       directory configured before for every user, and the one-line
#       answers of an uninstall with nothing installed.
#   check_install.sh dirs   SOURCE_DIR YORICK CMAKE
#       per-user installs into homes prepared in several ways: uninstall
#       must remove the directories that the install created once they
#       are empty, and only those.
#   check_install.sh package SOURCE_DIR YORICK CMAKE
#       the Debian packages made by cpack: names, control fields, file
#       lists, lintian (when installed); unpacked in a throwaway root they
#       work, and dpkg --root installs and removes them leaving nothing.
# Prints PASS or FAIL lines; exits non-zero on any failure.
set -u
mode=$1
src=$2
yorick=$3
cmake=$4
set -u
mode=$1
src=$2
yorick=$3
cmake=$4

tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-install.XXXXXX") || exit 1
user=""
cleanup() {
  [ -n "$user" ] && userdel "$user" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
failed=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failed=1; }
check_file() { if [ -f "$1" ]; then pass "installed $1"; else fail "missing $1"; fi; }
check_gone() { if [ -e "$1" ]; then fail "still present $1"; else pass "removed $1"; fi; }
run() {
  # Runs a command quietly; shows its output only when it fails.
  if "$@" >"$tmp/log" 2>&1; then return 0; fi
  cat "$tmp/log"
  return 1
}
# Files under DIR, sorted, one per line, relative to it.
list_files() { [ -d "$1" ] || return 0; (cd "$1" && find . -type f | sort); }

# The public names of the package: every extern, func and local of
# morv_fftw3.i that does not start with an underscore.
names=$(grep -oE '^(extern|func|local) morv_[a-z0-9_]+' "$src/morv_fftw3.i" |
        awk '{print $2}' | sort -u | tr '\n' ' ')
qnames=$(for n in $names; do printf '"%s",' "$n"; done | sed 's/,$//')

# The check run by the installed package's user.  Before anything is
# used, with want_autoload set, every public name must be an autoload;
# then a small transform against a DFT written out here, the version, the
# utilities, and the file the library came from (want_lib, a prefix).
cat >"$tmp/check.i" <<YORICK
ok = 1;
if (want_autoload) {
  names = [$qnames];
  for (i = 1; i <= numberof(names); ++i) {
    t = typeof(symbol_def(names(i)));
    if (t != "autoload") {
      write, format="CHECK: %s is %s, not an autoload\n", names(i), t;
      ok = 0;
    }
  }
}
/* A package that is not found stops the script here, with no line. */
{
  op = morv_new(real=1);
  x = [1.0, 2.0, -1.0, 0.5, 3.0];
  k = indgen(0:2);
  j = indgen(0:4);
  want = (x(-, ) * exp(-2i*pi*k*j(-, )/5))(, sum);
  z = op(x);
  if (numberof(z) != 3 || max(abs(z - want)) > 1e-12) {
    write, "CHECK: wrong transform";
    ok = 0;
  }
  if (morv_version() != "0.0.x") {
    write, "CHECK: wrong version";
    ok = 0;
  }
  if (morv_best_dim(17) != 18 || numberof(morv_indgen(8)) != 8 ||
      numberof(morv_dct([1.0, 2.0, 3.0])) != 3) {
    write, "CHECK: utilities missing";
    ok = 0;
  }
  lib = morv_config().library;
  if (strpart(lib, 1:strlen(want_lib)) != want_lib) {
    write, format="CHECK: library %s, want one under %s\n", lib, want_lib;
    ok = 0;
  }
}
write, format="MORV_INSTALL_CHECK %s\n", (ok ? "OK" : "BAD");
quit;
YORICK

# Runs the check in a fresh yorick with HOME=$1, from directory $2 (an
# empty one by default), as the user $user when set.  $3 is "-i" for an
# interactive session or "-batch"; $4, Yorick code run first (it sets
# want_autoload and want_lib, and may include or add the package).
as_user() {
  if [ -n "$user" ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}
check_yorick() {
  mkdir -p "$tmp/cwd"
  printf '%s\n' "$4" >"$tmp/prelude.i"
  cat "$tmp/prelude.i" "$tmp/check.i" >"$tmp/run.i"
  chmod 644 "$tmp/run.i"
  (cd "${2:-$tmp/cwd}" && as_user env HOME="$1" "$yorick" "$3" "$tmp/run.i" </dev/null) \
    >"$tmp/out" 2>&1
  grep -q "^MORV_INSTALL_CHECK OK" "$tmp/out"
}
# expect LABEL check_yorick-arguments...: PASS when the check passes.
expect() {
  label=$1; shift
  if check_yorick "$@"; then pass "$label"; else fail "$label"; cat "$tmp/out"; fi
}

# The interpreter's directories, as the configure step reads them:
# y_home, y_site and addon (the add-on tree, empty for none), and the
# package layout's lib, i0 and istart (Yorick's own, links resolved).
interpreter_dirs() {
  paths=$("$yorick" -batch "$src/cmake/yorick_paths.i") || { fail "yorick_paths.i"; exit 1; }
  y_home=$(echo "$paths" | sed -n 's/^Y_HOME=//p' | sed 's:/*$::')
  y_site=$(echo "$paths" | sed -n 's/^Y_SITE=//p' | sed 's:/*$::')
  addon=$(echo "$paths" | sed -n 's/^Y_ADDON=//p' | sed 's:/*$::')
  [ -n "$y_home" ] && [ -n "$y_site" ] || { fail "no Y_HOME or Y_SITE"; exit 1; }
  lib=$(readlink -f "$y_home/lib"); i0=$(readlink -f "$y_site/i0")
  istart=$(readlink -f "$y_site/i-start")
}

# Configures, builds and installs a copy into BUILD with the extra
# arguments given; HOME is that of the environment.
build_install() {  # build_install BUILD CMAKE-CONFIGURE-ARGS...
  b=$1; shift
  run "$cmake" -S "$src" -B "$b" -DCMAKE_BUILD_TYPE=Release -DMORV_BUILD_TESTS=OFF \
      -DMORV_BUILD_BENCH=OFF "$@" || { fail "configure $*"; return 1; }
  run "$cmake" --build "$b" -j 4 || { fail "build"; return 1; }
}

case "$mode" in
user)
  home="$tmp/home"
  mkdir -p "$home"
  y="$home/.yorick"
  if check_yorick "$home" "" -i "want_autoload = 0; want_lib = \"\";"; then
    fail "the package is found before it is installed"
  else
    pass "the package is not found before it is installed"
  fi
  HOME=$home build_install "$tmp/build" -DMORV_USER_INSTALL=ON || exit 1
  HOME=$home run "$cmake" --install "$tmp/build" || { fail "install"; exit 1; }
  files="$y/lib/morv_fftw3.so $y/morv_fftw3.i $y/morv_fftw3_load.i $y/i-start/morv_fftw3.i"
  for f in $files; do check_file "$f"; done
  cmp -s "$src/morv_fftw3.i" "$y/morv_fftw3.i" || fail "morv_fftw3.i differs from the source"
  grep -q "^_morv_fftw3_libdir = \"$y/lib/\";" "$y/morv_fftw3_load.i" ||
    fail "the installed loader does not name $y/lib/"
  expect "a fresh interactive yorick autoloads every name and loads the installed package" \
    "$home" "" -i "want_autoload = 1; want_lib = \"$y/lib/\";"
  # In the source tree's top directory its own morv_fftw3.i comes first on
  # the include path; the autoloads name the installed one.
  expect "the same from the top of the source tree" \
    "$home" "$src" -i "want_autoload = 1; want_lib = \"$y/lib/\";"
  expect "a batch script that includes morv_fftw3.i gets the installed package" \
    "$home" "" -batch "include, \"morv_fftw3.i\"; want_autoload = 0; want_lib = \"$y/lib/\";"
  HOME=$home run "$cmake" --build "$tmp/build" --target uninstall || fail "uninstall"
  for f in $files; do check_gone "$f"; done
  if check_yorick "$home" "" -i "want_autoload = 0; want_lib = \"\";"; then
    fail "the package is still found after uninstall"
  else
    pass "the package is gone after uninstall"
  fi
  if [ -e "$y" ]; then
    fail "uninstall left $y behind:"; find "$y"
  else
    pass "uninstall removed the directories it created"
  fi
  ;;
prefix)
  pfx="$tmp/prefix"
  root="$pfx/lib/yorick"
  build_install "$tmp/build" || exit 1
  run "$cmake" --install "$tmp/build" --prefix "$pfx" || { fail "install"; exit 1; }
  want="./i-start/morv_fftw3.i ./i0/morv_fftw3.i ./i0/morv_fftw3_load.i ./lib/morv_fftw3.so"
  got=$(list_files "$root" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] && pass "the prefix holds lib/yorick/{lib,i0,i-start}" ||
    fail "files under $root: $got, want $want"
  [ "$(list_files "$pfx" | wc -l)" -eq 4 ] || fail "files outside $root"
  grep -q "\"$root/i0/morv_fftw3.i\", morv_" "$root/i-start/morv_fftw3.i" ||
    fail "the autoloads do not name $root/i0/morv_fftw3.i"
  # Yorick adds an add-on tree with add_y_home (pathfun.i), as Debian's
  # /etc/yorick/20usrlocal.i does for /usr/local/lib/yorick: its i-start
  # is read, batch mode included.
  add="require, \"pathfun.i\"; add_y_home, \"$root/\";"
  expect "a fresh interactive yorick that adds the tree finds every name" \
    "$tmp" "" -i "$add want_autoload = 1; want_lib = \"$root/lib/\";"
  expect "a fresh batch yorick that adds the tree finds every name" \
    "$tmp" "" -batch "$add want_autoload = 1; want_lib = \"$root/lib/\";"
  expect "a script including the installed file by path needs nothing else" \
    "$tmp" "" -batch "include, \"$root/i0/morv_fftw3.i\"; want_autoload = 0; want_lib = \"$root/lib/\";"
  run "$cmake" --build "$tmp/build" --target uninstall || fail "uninstall"
  if [ -e "$pfx" ]; then fail "uninstall left $pfx behind:"; find "$pfx"; else
    pass "uninstall removed the prefix it created"; fi
  # Uninstall again, and from a build directory never installed: one line.
  for b in "$tmp/build" "$tmp/never"; do
    [ "$b" = "$tmp/never" ] && { build_install "$b" >/dev/null || exit 1; }
    out=$("$cmake" --build "$b" --target uninstall 2>&1); rc=$?
    if [ "$rc" -eq 0 ] && echo "$out" | grep -q "^nothing to uninstall: no install was made from $b$" &&
       [ "$(echo "$out" | grep -vc "Built target")" -eq 1 ]; then
      pass "uninstall from $(basename "$b") with nothing installed: one line"
    else
      fail "uninstall from $(basename "$b") with nothing installed (status $rc):"; echo "$out"
    fi
  done
  ;;
system)
  interpreter_dirs
  # The default layout: the add-on tree the interpreter names.
  if [ -n "$addon" ]; then
    stage="$tmp/stage"
    build_install "$tmp/build" || exit 1
    DESTDIR=$stage run "$cmake" --install "$tmp/build" || { fail "install"; exit 1; }
    for f in lib/morv_fftw3.so i0/morv_fftw3.i i0/morv_fftw3_load.i i-start/morv_fftw3.i; do
      check_file "$stage$addon/$f"
    done
    [ "$(list_files "$stage" | wc -l)" -eq 4 ] || { fail "other files staged:"; list_files "$stage"; }
    grep -q "^_morv_fftw3_libdir = \"$addon/lib/\";" "$stage$addon/i0/morv_fftw3_load.i" ||
      fail "the staged loader does not name $addon/lib/ (DESTDIR must not appear)"
    run "$cmake" --build "$tmp/build" --target uninstall || fail "uninstall"
    [ "$(list_files "$stage" | wc -l)" -eq 0 ] && pass "uninstall under DESTDIR removed the files" ||
      { fail "uninstall under DESTDIR left:"; list_files "$stage"; }
  else
    echo "note: $yorick names no add-on tree; default layout not checked"
  fi
  # The package layout: the interpreter's own directories, links resolved.
  stage="$tmp/stage2"
  build_install "$tmp/build2" -DMORV_INTERPRETER_DIRS=ON -DCMAKE_INSTALL_PREFIX=/usr || exit 1
  DESTDIR=$stage run "$cmake" --install "$tmp/build2" || { fail "install"; exit 1; }
  check_file "$stage$lib/morv_fftw3.so"
  check_file "$stage$i0/morv_fftw3.i"
  check_file "$stage$i0/morv_fftw3_load.i"
  check_file "$stage$istart/morv_fftw3.i"
  count=$(list_files "$stage" | wc -l)
  if [ "$count" -eq 4 ]; then pass "four files installed"; else
    fail "$count files installed, want 4:"; list_files "$stage"; fi
  # The staged files work together: the library from its lib directory,
  # the interface from i0.
  expect "the staged library and interface file work" "$tmp" "" -batch \
    "plug_dir, _(\"$stage$lib/\", plug_dir()); include, \"$stage$i0/morv_fftw3.i\", 1; want_autoload = 0; want_lib = \"$stage$lib/\";"
  ;;
nonroot)
  if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null 2>&1 ||
     ! command -v runuser >/dev/null 2>&1; then
    echo "SKIP: a throwaway user needs root, useradd and runuser"
    exit 77
  fi
  chmod 755 "$tmp"
  home="$tmp/home"
  y="$home/.yorick"
  user="morvi$$"
  useradd -m -d "$home" -s /bin/sh "$user" >/dev/null 2>&1 ||
    { user=""; echo "SKIP: useradd failed"; exit 77; }
  as_user test -r "$src/CMakeLists.txt" ||
    { echo "SKIP: $user cannot read $src"; exit 77; }
  [ -e "$y" ] && { fail "the new home already has .yorick"; exit 1; }
  # The user's own copy of the source tree, as a clone would be.
  clone="$home/morv_fftw3"
  (cd "$src" && git ls-files -z 2>/dev/null | xargs -0 -r sh -c \
     'for f; do mkdir -p "$0/$(dirname "$f")" && cp -p "$f" "$0/$f"; done' "$clone")
  [ -f "$clone/run" ] || { echo "SKIP: no git checkout to copy"; exit 77; }
  chown -R "$user" "$clone"
  # Runs a README line as that user in the copy; PATH without sudo.
  line() {
    (cd "$clone" && as_user env HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin \
       CMAKE_BUILD_PARALLEL_LEVEL=4 sh -c "$1") >"$tmp/log" 2>&1
  }
  command -v sudo >/dev/null 2>&1 && echo "note: sudo exists here; $user is not allowed to use it"
  files="$y/lib/morv_fftw3.so $y/morv_fftw3.i $y/morv_fftw3_load.i $y/i-start/morv_fftw3.i"
  line "./run install --user" || { cat "$tmp/log"; fail "./run install --user"; exit 1; }
  for f in $files; do
    check_file "$f"
    [ "$(stat -c %U "$f")" = "$user" ] || fail "$f is not owned by $user"
  done
  expect "a fresh interactive yorick of $user loads the package installed by ./run install --user" \
    "$home" "" -i "want_autoload = 1; want_lib = \"$y/lib/\";"
  line "./run uninstall --user" || { cat "$tmp/log"; fail "./run uninstall --user"; }
  [ -e "$y" ] && fail "./run uninstall --user left $y behind" ||
    pass "./run uninstall --user removed everything it installed"
  line "./run uninstall --user"
  [ "$(wc -l <"$tmp/log")" -eq 1 ] && grep -q "^nothing to uninstall" "$tmp/log" &&
    pass "a second ./run uninstall --user says so in one line" ||
    { fail "a second ./run uninstall --user:"; cat "$tmp/log"; }
  if line "./run install"; then
    fail "./run install for every user succeeded without root"
  else
    grep -q "root" "$tmp/log" && ! grep -q "Permission denied" "$tmp/log" &&
      pass "./run install for every user, without root: refused before building" ||
      { fail "./run install without root:"; cat "$tmp/log"; }
  fi
  # The package job needs no root either; only apt install does.
  if command -v dpkg-shlibdeps >/dev/null 2>&1; then
    line "./run package" || { cat "$tmp/log"; fail "./run package as $user"; }
    ls "$clone"/build-deb/yorick-morv-fftw3_*.deb >/dev/null 2>&1 &&
      pass "./run package as $user builds the package" || fail "./run package made no package"
  fi
  # A build directory configured for every user first, then the per-user
  # CMake lines: the install must follow the new setting.
  line "cmake -S . -B build-install -DMORV_BUILD_TESTS=OFF -DMORV_BUILD_BENCH=OFF" ||
    { cat "$tmp/log"; fail "configure for every user"; }
  line "cmake -S . -B build-install -DMORV_USER_INSTALL=ON && cmake --build build-install && cmake --install build-install" ||
    { cat "$tmp/log"; fail "per-user install after a configure for every user"; }
  for f in $files; do check_file "$f"; done
  line "cmake --build build-install --target uninstall" ||
    { cat "$tmp/log"; fail "uninstall"; }
  [ -e "$y" ] && fail "uninstall left $y behind" || pass "uninstall removed the per-user install"
  ;;
dirs)
  HOME="$tmp" run "$cmake" -S "$src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release \
      -DMORV_USER_INSTALL=ON -DMORV_BUILD_TESTS=OFF || { fail "configure"; exit 1; }
  run "$cmake" --build "$tmp/build" -j 4 || { fail "build"; exit 1; }
  # Cases: label | made before the install | done between install and
  # uninstall | paths that must remain | paths that must be gone.  $y is
  # the home's .yorick directory.
  cases='
fresh home|:|:|.|$y
own file in .yorick|mkdir -p $y && echo "x=1;" >$y/custom.i|:|$y/custom.i|$y/lib $y/i-start $y/morv_fftw3.i $y/morv_fftw3_load.i
other autoload in i-start|mkdir -p $y/i-start && : >$y/i-start/other.i|:|$y/i-start/other.i|$y/lib $y/i-start/morv_fftw3.i
empty lib made beforehand|mkdir -p $y/lib|:|$y/lib|$y/i-start $y/morv_fftw3.i $y/lib/morv_fftw3.so
installed twice|:|install_to $h|.|$y
file added after the install|:|: >$y/lib/other.so|$y/lib/other.so|$y/i-start $y/lib/morv_fftw3.so
'
  install_to() {
    run "$cmake" -S "$src" -B "$tmp/build" -DMORV_LIB_DIR="$1/.yorick/lib" \
        -DMORV_I_DIR="$1/.yorick" -DMORV_ISTART_DIR="$1/.yorick/i-start" &&
      run "$cmake" --install "$tmp/build"
  }
  n=0
  while IFS='|' read -r label before between keep gone; do
    [ -n "$label" ] || continue
    n=$((n + 1))
    h="$tmp/home$n"
    y="$h/.yorick"
    mkdir -p "$h"
    (cd "$h" && eval "$before") || { fail "$label: set-up"; continue; }
    install_to "$h" || { fail "$label: install"; continue; }
    (cd "$h" && eval "$between") || { fail "$label: between"; continue; }
    run "$cmake" --build "$tmp/build" --target uninstall || { fail "$label: uninstall"; continue; }
    bad=0
    for p in $(eval echo "$keep"); do
      (cd "$h" && [ -e "$p" ]) || { fail "$label: $p was removed"; bad=1; }
    done
    for p in $(eval echo "$gone"); do
      [ -e "$p" ] && { fail "$label: $p is left"; bad=1; }
    done
    [ "$bad" -eq 0 ] && pass "$label"
  done <<EOF_CASES
$cases
EOF_CASES
  ;;
package)
  for t in cpack dpkg-deb; do
    command -v $t >/dev/null 2>&1 || { echo "SKIP: no $t"; exit 77; }
  done
  command -v dpkg-shlibdeps >/dev/null 2>&1 || { echo "SKIP: no dpkg-shlibdeps (dpkg-dev)"; exit 77; }
  version=$(sed -n 's/^project(morv_fftw3 VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
  arch=$(dpkg --print-architecture)
  mpi=OFF
  pkg-config --exists fftw3 && [ -n "$(find /usr/lib -name 'libfftw3_mpi.so' 2>/dev/null | head -n 1)" ] &&
    command -v mpicxx >/dev/null 2>&1 && mpi=ON
  build_install "$tmp/build" -DMORV_INTERPRETER_DIRS=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DMORV_BUILD_MPI=$mpi || exit 1
  (cd "$tmp/build" && run cpack -G DEB) || { fail "cpack"; exit 1; }
  interpreter_dirs
  main="$tmp/build/yorick-morv-fftw3_${version}_$arch.deb"
  # Cases: package file | Depends must name | files it must hold, exactly.
  cases="$main|yorick libfftw3-double3|.$lib/morv_fftw3.so .$i0/morv_fftw3.i .$i0/morv_fftw3_load.i .$istart/morv_fftw3.i ./usr/share/doc/yorick-morv-fftw3/changelog.gz ./usr/share/doc/yorick-morv-fftw3/copyright"
  [ "$mpi" = ON ] && cases="$cases
$tmp/build/yorick-morv-fftw3-mpi_${version}_$arch.deb|yorick-morv-fftw3 yorick-mpy-openmpi libfftw3-mpi3|.$lib/morv_fftw3_mpi.so .$i0/morv_fftw3_mpi.i ./usr/share/doc/yorick-morv-fftw3-mpi/changelog.gz ./usr/share/doc/yorick-morv-fftw3-mpi/copyright"
  while IFS='|' read -r deb depends want; do
    [ -n "$deb" ] || continue
    name=$(basename "$deb")
    [ -f "$deb" ] || { fail "no $name; made: $(ls "$tmp/build"/*.deb)"; continue; }
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name: version is not $version"
    deps=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g') "
    for d in $depends; do
      case "$deps" in *" $d "*) ;; *) fail "$name: Depends does not name $d: $deps" ;; esac
    done
    got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ' | sed 's/ $//')
    exp=$(echo "$want" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$exp" ] && pass "$name holds exactly its files" ||
      fail "$name holds: $got; want: $exp"
    odd=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" ||
                                      ($1 != "-rw-r--r--" && $1 != "drwxr-xr-x")')
    [ -z "$odd" ] || fail "$name: entries not owned by root or not 644/755: $odd"
    if command -v lintian >/dev/null 2>&1; then
      lintian --no-tag-display-limit "$deb" >"$tmp/lintian" 2>&1
      grep -E "^[EW]: " "$tmp/lintian" && fail "$name: lintian errors or warnings" ||
        pass "$name: lintian reports no error or warning"
    else
      echo "note: lintian not installed; $name not checked by it"
    fi
    dpkg-deb -x "$deb" "$tmp/unpacked"
  done <<EOF_CASES
$cases
EOF_CASES
  # Unpacked together, the files work: the library from its directory, the
  # startup file from i0, the autoloads name the package's i0 file.
  grep -q "^autoload, \"$i0/morv_fftw3.i\", morv_" "$tmp/unpacked$istart/morv_fftw3.i" ||
    fail "the autoloads do not name $i0/morv_fftw3.i"
  expect "the unpacked package works" "$tmp" "" -batch \
    "plug_dir, _(\"$tmp/unpacked$lib/\", plug_dir()); include, \"$tmp/unpacked$i0/morv_fftw3.i\", 1; want_autoload = 0; want_lib = \"$tmp/unpacked$lib/\";"
  # dpkg into a throwaway root (its own database): install, then remove;
  # nothing but dpkg's own files may remain.
  if [ "$(id -u)" -eq 0 ]; then
    r="$tmp/root"
    mkdir -p "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/info"
    : >"$r/var/lib/dpkg/status"
    debs=$(echo "$cases" | cut -d'|' -f1 | tr '\n' ' ')
    # shellcheck disable=SC2086
    run dpkg --root="$r" --force-depends --force-script-chrootless -i $debs ||
      fail "dpkg -i into a throwaway root"
    [ -f "$r$lib/morv_fftw3.so" ] && pass "dpkg installed the package" || fail "dpkg installed nothing"
    pkgs=$(for d in $debs; do dpkg-deb -f "$d" Package; done | tr '\n' ' ')
    # shellcheck disable=SC2086
    run dpkg --root="$r" --force-depends --purge $pkgs || fail "dpkg --purge"
    left=$(cd "$r" && find . ! -path './var/lib/dpkg*' ! -path ./var/lib ! -path ./var ! -name . | head)
    [ -z "$left" ] && pass "removal leaves nothing behind" || fail "removal left: $left"
  else
    echo "note: not root; dpkg --root install and removal not checked"
  fi
  ;;
*)
  echo "usage: check_install.sh user|prefix|system|nonroot|dirs|package SOURCE_DIR YORICK CMAKE" >&2
  exit 2 ;;
esac

if [ "$failed" -ne 0 ]; then echo "FAIL: install check ($mode)"; exit 1; fi
echo "PASS: install check ($mode)"
