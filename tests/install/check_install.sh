#!/bin/sh
# Installs the package from a fresh build and checks that Yorick finds it.
# Every Yorick session runs in an interpreter of the test's own (see
# make_interp), so that no copy of the package installed on the machine
# can answer for the copy under test.
#   check_install.sh user   SOURCE_DIR YORICK CMAKE
#       install under ~/.yorick of a fresh HOME; a fresh interactive yorick,
#       told nothing, must have every public name autoloaded and load the
#       installed package, from another directory and from the top of the
#       source tree; batch scripts include it; an example copied into a
#       fresh directory runs there; uninstall removes it all.
#   check_install.sh prefix SOURCE_DIR YORICK CMAKE
#       `cmake --install --prefix` into a throwaway tree, which a fresh
#       yorick adds as Debian's does /usr/local/lib/yorick; uninstall.
#   check_install.sh system SOURCE_DIR YORICK CMAKE
#       DESTDIR installs: the default layout lands under the add-on tree
#       the interpreter names, the package layout in its own directories;
#       a staged startup file loads the staged library.
#   check_install.sh nonroot SOURCE_DIR YORICK CMAKE
#       as a throwaway user without root or sudo (made with useradd; needs
#       root, exits with status 77, "skipped", otherwise), in that user's
#       copy of the source tree: the README's lines ./run install --user
#       and ./run uninstall --user, a per-user CMake install in a build
#       directory configured before for every user, the one-line answers
#       of an uninstall with nothing installed, and ./run install --user
#       stopping on a file of the user's, then replacing it with --force.
#   check_install.sh dirs   SOURCE_DIR YORICK CMAKE
#       per-user installs into homes prepared in several ways: uninstall
#       must remove the directories that the install created once they
#       are empty, and only those.
#   check_install.sh foreign SOURCE_DIR YORICK CMAKE
#       files at the install paths that the install did not write stop it
#       and are left as they are, unless MORV_INSTALL_FORCE=1; uninstall
#       removes only files that are as the install wrote them.
#   check_install.sh coexist SOURCE_DIR YORICK CMAKE
#       the package layout, the add-on tree and the per-user copy
#       installed side by side into one interpreter, in turn one, two and
#       three of them: every start is clean, interactive and batch, with
#       the add-on tree read after the interpreter's i-start files or
#       before; the per-user copy wins over the add-on tree's, which wins
#       over the package's; startup files and libraries of different
#       copies (a build tree on plug_dir, a source tree) never mix.
#   check_install.sh package SOURCE_DIR YORICK CMAKE
#       the Debian packages made by cpack: names, control fields, file
#       lists (the docs, benchmark reports and examples included), lintian (when installed);
#       unpacked in a throwaway root they work, examples copied out of
#       them run from a fresh directory, and dpkg --root installs and
#       removes them leaving nothing.
# Prints PASS or FAIL lines; exits non-zero on any failure.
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

# Runs the check in a fresh session of $ysess (the interpreter made by
# make_interp) with HOME=$1, from directory $2 (an empty one by default),
# as the user $user when set.  $3 is "-i" for an interactive session or
# "-batch"; $4, Yorick code run first (it sets want_autoload and want_lib,
# and may include or add the package).  Passes when the check ends well
# and nothing printed an error (an interactive start goes on after one).
as_user() {
  if [ -n "$user" ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}
check_yorick() {
  mkdir -p "$tmp/cwd"
  printf '%s\n' "$4" >"$tmp/prelude.i"
  cat "$tmp/prelude.i" "$tmp/check.i" >"$tmp/run.i"
  chmod 644 "$tmp/run.i"
  (cd "${2:-$tmp/cwd}" && as_user env HOME="$1" "$ysess" "$3" "$tmp/run.i" </dev/null) \
    >"$tmp/out" 2>&1
  grep -q "^MORV_INSTALL_CHECK OK" "$tmp/out" && ! grep -q "ERROR" "$tmp/out"
}
# expect LABEL check_yorick-arguments...: PASS when the check passes.
expect() {
  label=$1; shift
  if check_yorick "$@"; then pass "$label"; else fail "$label"; cat "$tmp/out"; fi
}
# expect_error LABEL MESSAGE HOME PRELUDE: a batch session running
# PRELUDE must stop with an error that says MESSAGE.
expect_error() {
  if check_yorick "$3" "" -batch "$4"; then
    fail "$1: the session went on"
  elif grep -q "ERROR" "$tmp/out" && grep -qF "$2" "$tmp/out"; then
    pass "$1"
  else
    fail "$1: no error saying $2:"; cat "$tmp/out"
  fi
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

# make_interp DIR: an interpreter of the test's own in DIR, which no copy
# of the package installed on the machine can reach; sets ysess to it.
# Yorick reads paths.i from beside its executable before anything else,
# so DIR/bin holds a copy of the executable and a paths.i that moves
# Y_SITE and Y_HOME to DIR/site.  There i0, lib and i-start are
# directories of links to the interpreter's own files, less this
# package's and less the i-start files that read /etc/yorick (Debian's
# zzdebian.i, through which /usr/local/lib/yorick is added); the other
# entries are links.  DIR/site/i-start/zzlocal.i adds the add-on tree
# DIR/usr/local/lib/yorick as Debian's /etc/yorick/20usrlocal.i adds
# /usr/local/lib/yorick, after the other i-start files (renamed
# 00local.i, before them).  DIR/home is a fresh HOME.
make_interp() {
  r=$1
  interpreter_dirs
  mkdir -p "$r/bin" "$r/site/i0" "$r/site/i-start" "$r/site/lib" \
    "$r/usr/local/lib/yorick" "$r/home" || exit 1
  cp "$(readlink -f "$(command -v "$yorick")")" "$r/bin/yorick" || { fail "copy $yorick"; exit 1; }
  for top in "$y_site" "$y_home"; do
    for e in "$top"/*; do
      n=$(basename "$e")
      case "$n" in
        bin) ;;
        i0|i-start|lib)
          for f in "$e"/*; do
            b=$(basename "$f")
            case "$b" in morv_fftw3*) continue ;; esac
            [ "$n" = i-start ] && grep -q "/etc/yorick" "$f" 2>/dev/null && continue
            [ -e "$r/site/$n/$b" ] || [ -L "$r/site/$n/$b" ] ||
              ln -s "$(readlink -f "$f")" "$r/site/$n/$b"
          done ;;
        *) [ -e "$r/site/$n" ] || [ -L "$r/site/$n" ] || ln -s "$(readlink -f "$e")" "$r/site/$n" ;;
      esac
    done
  done
  cat >"$r/bin/paths.i" <<EOF
set_site, "$r/site/", "$r/site/";
include, "$r/site/i0/paths.i", 1;
EOF
  cat >"$r/site/i-start/zzlocal.i" <<EOF
require, "pathfun.i";
add_y_home, "$r/usr/local/lib/yorick/";
EOF
  chmod -R a+rX "$r"
  ysess="$r/bin/yorick"
  # It must take its directories from DIR/site and add the tree.
  got=$(env HOME="$r/home" "$ysess" -batch "$src/cmake/yorick_paths.i" | tr '\n' ' ')
  [ "$got" = "Y_HOME=$r/site/ Y_SITE=$r/site/ Y_ADDON=$r/usr/local/lib/yorick/ " ] ||
    { fail "the test's interpreter in $r reads: $got"; exit 1; }
}
ysess=$yorick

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
  make_interp "$tmp/y"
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
  files="$y/lib/morv_fftw3.so $y/morv_fftw3.i $y/morv_fftw3_load.i $y/i-start/morv_fftw3_autoload.i"
  for f in $files; do check_file "$f"; done
  cmp -s "$src/morv_fftw3.i" "$y/morv_fftw3.i" || fail "morv_fftw3.i differs from the source"
  grep -qF "_morv_fftw3_dirs = [\"$y/lib/\", \"$y/\"];" "$y/morv_fftw3_load.i" ||
    fail "the installed loader does not name $y/lib/ and $y/"
  expect "a fresh interactive yorick autoloads every name and loads the installed package" \
    "$home" "" -i "want_autoload = 1; want_lib = \"$y/lib/\";"
  # In the source tree's top directory its own morv_fftw3.i comes first on
  # the include path; the autoloads name the installed one.
  expect "the same from the top of the source tree" \
    "$home" "$src" -i "want_autoload = 1; want_lib = \"$y/lib/\";"
  expect "a batch script that includes morv_fftw3.i gets the installed package" \
    "$home" "" -batch "include, \"morv_fftw3.i\"; want_autoload = 0; want_lib = \"$y/lib/\";"
  # An example copied into a fresh directory runs there, started as a
  # user starts it, and finds the per-user copy through the include path.
  mkdir -p "$tmp/fresh" "$tmp/cwd"
  cp "$src/examples/wisdom.i" "$tmp/fresh/"
  if (cd "$tmp/cwd" && env HOME="$home" "$ysess" -batch "$tmp/fresh/wisdom.i") >"$tmp/out" 2>&1 &&
     ! grep -q ERROR "$tmp/out" && [ -s "$tmp/fresh/output/morv_wisdom.txt" ]; then
    pass "an example copied into a fresh directory runs against the per-user copy"
  else
    fail "an example copied into a fresh directory:"; cat "$tmp/out"
  fi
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
  make_interp "$tmp/y"
  pfx="$tmp/prefix"
  root="$pfx/lib/yorick"
  build_install "$tmp/build" || exit 1
  run "$cmake" --install "$tmp/build" --prefix "$pfx" || { fail "install"; exit 1; }
  want="./i-start/morv_fftw3_autoload.i ./i0/morv_fftw3.i ./i0/morv_fftw3_load.i ./lib/morv_fftw3.so"
  got=$(list_files "$root" | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] && pass "the prefix holds lib/yorick/{lib,i0,i-start}" ||
    fail "files under $root: $got, want $want"
  [ "$(list_files "$pfx" | wc -l)" -eq 4 ] || fail "files outside $root"
  grep -q "\"$root/i0/morv_fftw3.i\", morv_" "$root/i-start/morv_fftw3_autoload.i" ||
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
  make_interp "$tmp/y"
  # The default layout: the add-on tree the interpreter names.
  if [ -n "$addon" ]; then
    stage="$tmp/stage"
    build_install "$tmp/build" || exit 1
    DESTDIR=$stage run "$cmake" --install "$tmp/build" || { fail "install"; exit 1; }
    for f in lib/morv_fftw3.so i0/morv_fftw3.i i0/morv_fftw3_load.i i-start/morv_fftw3_autoload.i; do
      check_file "$stage$addon/$f"
    done
    [ "$(list_files "$stage" | wc -l)" -eq 4 ] || { fail "other files staged:"; list_files "$stage"; }
    grep -qF "_morv_fftw3_dirs = [\"$addon/lib/\", \"$addon/i0/\"];" "$stage$addon/i0/morv_fftw3_load.i" ||
      fail "the staged loader does not name $addon/lib/ and $addon/i0/ (DESTDIR must not appear)"
    # A staged startup file loads the staged library, whatever is
    # installed at the final place.
    expect "the staged startup file loads the staged library" "$tmp" "" -batch \
      "include, \"$stage$addon/i0/morv_fftw3.i\", 1; want_autoload = 0; want_lib = \"$stage$addon/lib/\";"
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
  check_file "$stage$istart/morv_fftw3_autoload.i"
  count=$(list_files "$stage" | wc -l)
  if [ "$count" -eq 4 ]; then pass "four files installed"; else
    fail "$count files installed, want 4:"; list_files "$stage"; fi
  # The staged files work together: the startup file from i0 loads the
  # library staged in the interpreter's lib directory.
  expect "the staged library and startup file work" "$tmp" "" -batch \
    "include, \"$stage$i0/morv_fftw3.i\", 1; want_autoload = 0; want_lib = \"$stage$lib/\";"
  ;;
nonroot)
  if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null 2>&1 ||
     ! command -v runuser >/dev/null 2>&1; then
    echo "SKIP: a throwaway user needs root, useradd and runuser"
    exit 77
  fi
  chmod 755 "$tmp"
  make_interp "$tmp/y"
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
  files="$y/lib/morv_fftw3.so $y/morv_fftw3.i $y/morv_fftw3_load.i $y/i-start/morv_fftw3_autoload.i"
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
  # A file of the user's where the install would write: ./run install
  # --user stops before writing anything and names it; --force replaces
  # it, and the uninstall then removes it with the rest.
  as_user mkdir -p "$y"
  as_user sh -c "echo 'mine = 1;' >'$y/morv_fftw3_load.i'"
  if line "./run install --user"; then
    fail "./run install --user over a file of the user's succeeded"
  elif grep -qF "$y/morv_fftw3_load.i" "$tmp/log" && [ ! -e "$y/lib/morv_fftw3.so" ] &&
       [ "$(cat "$y/morv_fftw3_load.i")" = "mine = 1;" ]; then
    pass "./run install --user stops on a file of the user's, names it and leaves it"
  else
    fail "./run install --user over a file of the user's:"; cat "$tmp/log"
  fi
  line "./run install --user --force" || { cat "$tmp/log"; fail "./run install --user --force"; }
  grep -q "^_morv_fftw3_dirs = " "$y/morv_fftw3_load.i" &&
    pass "./run install --user --force replaces it" || fail "--force did not replace the user's file"
  line "./run uninstall --user" || { cat "$tmp/log"; fail "./run uninstall --user after --force"; }
  for f in $files; do check_gone "$f"; done
  ;;
dirs)
  HOME="$tmp" build_install "$tmp/build" -DMORV_USER_INSTALL=ON || exit 1
  # Cases: label | made before the install | done between install and
  # uninstall | paths that must remain | paths that must be gone.  $y is
  # the home's .yorick directory.
  cases='
fresh home|:|:|.|$y
own file in .yorick|mkdir -p $y && echo "x=1;" >$y/custom.i|:|$y/custom.i|$y/lib $y/i-start $y/morv_fftw3.i $y/morv_fftw3_load.i
other autoload in i-start|mkdir -p $y/i-start && : >$y/i-start/other.i|:|$y/i-start/other.i|$y/lib $y/i-start/morv_fftw3_autoload.i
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
foreign)
  HOME="$tmp" build_install "$tmp/build" -DMORV_USER_INSTALL=ON || exit 1
  # Installs the per-user layout under home $1 from the one build
  # directory, the rest of the arguments set in the environment; the
  # output goes to $tmp/log.
  install_to() {
    h=$1; shift
    run "$cmake" -S "$src" -B "$tmp/build" -DMORV_LIB_DIR="$h/.yorick/lib" \
        -DMORV_I_DIR="$h/.yorick" -DMORV_ISTART_DIR="$h/.yorick/i-start" || return 1
    env "$@" "$cmake" --install "$tmp/build" >"$tmp/log" 2>&1
  }
  # Cases: label | made before the install | MORV_INSTALL_FORCE | the
  # install must succeed (ok) or stop | done between install and
  # uninstall (must succeed) | must hold after the uninstall | the file
  # that the install's message (stop) or the uninstall's (ok) must name.
  # Run in the home, whose .yorick is $y.
  cases='
a file of the user'"'"'s at the loader'"'"'s path stops the install|mkdir -p $y && echo "mine = 1;" >$y/morv_fftw3_load.i|0|stop|:|[ "$(cat $y/morv_fftw3_load.i)" = "mine = 1;" ] && [ ! -e $y/lib ] && [ ! -e $y/i-start ] && [ ! -e $y/morv_fftw3.i ]|$y/morv_fftw3_load.i
a link at the startup file'"'"'s path stops the install|mkdir -p $y && ln -s $h/elsewhere.i $y/morv_fftw3.i|0|stop|:|[ -L $y/morv_fftw3.i ] && [ ! -e $y/lib ] && [ ! -e $y/morv_fftw3_load.i ]|$y/morv_fftw3.i
a copy of the package'"'"'s own file, not installed, stops the install|mkdir -p $y/lib && cp $tmp/build/morv_fftw3.so $y/lib/|0|stop|:|cmp -s $tmp/build/morv_fftw3.so $y/lib/morv_fftw3.so && [ ! -e $y/morv_fftw3.i ]|$y/lib/morv_fftw3.so
MORV_INSTALL_FORCE=1 replaces a file of the user'"'"'s, which uninstall then removes|mkdir -p $y && echo "mine = 1;" >$y/morv_fftw3_load.i|1|ok|grep -q "^_morv_fftw3_dirs = " $y/morv_fftw3_load.i|[ -d $y ] && [ -z "$(ls -A $y)" ]|
a startup file changed after the install is kept by the uninstall|:|0|ok|echo "// mine" >>$y/morv_fftw3.i|[ "$(tail -n 1 $y/morv_fftw3.i)" = "// mine" ] && [ ! -e $y/lib ] && [ ! -e $y/morv_fftw3_load.i ]|$y/morv_fftw3.i
a library replaced after the install is kept by the uninstall|:|0|ok|echo x >$y/lib/morv_fftw3.so|[ "$(cat $y/lib/morv_fftw3.so)" = x ] && [ ! -e $y/morv_fftw3.i ] && [ ! -e $y/i-start ]|$y/lib/morv_fftw3.so
a second install over its own unchanged files goes ahead|:|0|ok|install_to $h|[ ! -e $y ]|
a second install stops on a file changed since the first|:|0|ok|echo "// mine" >>$y/morv_fftw3.i && ! install_to $h && grep -qF $y/morv_fftw3.i $tmp/log && [ -f $y/lib/morv_fftw3.so ]|[ "$(tail -n 1 $y/morv_fftw3.i)" = "// mine" ] && [ ! -e $y/lib ]|$y/morv_fftw3.i
'
  n=0
  while IFS='|' read -r label before force want between after named; do
    [ -n "$label" ] || continue
    n=$((n + 1))
    h="$tmp/home$n"
    y="$h/.yorick"
    mkdir -p "$h"
    (cd "$h" && eval "$before") || { fail "$label: set-up"; continue; }
    if install_to "$h" MORV_INSTALL_FORCE="$force"; then got=ok; else got=stop; fi
    cp "$tmp/log" "$tmp/install.log"
    bad=0
    [ "$got" = "$want" ] || { fail "$label: the install went $got, want $want:"; cat "$tmp/install.log"; bad=1; }
    (cd "$h" && eval "$between") || { fail "$label: $between"; cat "$tmp/log"; bad=1; }
    "$cmake" --build "$tmp/build" --target uninstall >"$tmp/uninstall.log" 2>&1 ||
      { fail "$label: uninstall"; cat "$tmp/uninstall.log"; bad=1; }
    (cd "$h" && eval "$after") ||
      { fail "$label: after the uninstall:"; (cd "$h" && find . | sort); cat "$tmp/uninstall.log"; bad=1; }
    if [ -n "$named" ]; then
      named=$(eval echo "$named")
      log="$tmp/uninstall.log"; [ "$want" = stop ] && log="$tmp/install.log"
      grep -qF "$named" "$log" || { fail "$label: $(basename "$log") does not name $named:"; cat "$log"; bad=1; }
    fi
    [ "$bad" -eq 0 ] && pass "$label"
  done <<EOF_CASES
$cases
EOF_CASES
  ;;
coexist)
  make_interp "$tmp/y"
  r="$tmp/y"
  home="$r/home"
  # Three copies, each from a build directory of its own configured
  # against the test's interpreter: the package layout in its own
  # directories, the default layout in its add-on tree, the per-user one
  # in its HOME.
  lib_package="$r/site/lib/"
  lib_site="$r/usr/local/lib/yorick/lib/"
  lib_user="$home/.yorick/lib/"
  for c in package site user; do
    case $c in
      package) opt=-DMORV_INTERPRETER_DIRS=ON ;;
      site) opt=-DMORV_INTERPRETER_DIRS=OFF ;;
      user) opt=-DMORV_USER_INSTALL=ON ;;
    esac
    HOME=$home build_install "$tmp/b-$c" -DYORICK_EXECUTABLE="$ysess" "$opt" || exit 1
  done
  # Steps: install or uninstall | that copy | the copies then installed |
  # the copy whose library every session must load.
  steps='
install|package|package|package
install|site|package site|site
install|user|package site user|user
uninstall|site|package user|user
uninstall|package|user|user
install|site|site user|user
uninstall|user|site|site
'
  while IFS='|' read -r act c present winner; do
    [ -n "$act" ] || continue
    if [ "$act" = install ]; then
      HOME=$home run "$cmake" --install "$tmp/b-$c" || { fail "install $c"; continue; }
    else
      HOME=$home run "$cmake" --build "$tmp/b-$c" --target uninstall || { fail "uninstall $c"; continue; }
    fi
    eval "want=\$lib_$winner"
    [ -f "${want}morv_fftw3.so" ] || fail "$present: no ${want}morv_fftw3.so"
    for order in zz 00; do
      [ -f "$r/site/i-start/${order}local.i" ] || mv "$r/site/i-start/"*local.i "$r/site/i-start/${order}local.i"
      tag="$present installed, the add-on tree read $([ "$order" = zz ] && echo last || echo first)"
      expect "$tag: a clean interactive start autoloads the $winner copy" \
        "$home" "" -i "want_autoload = 1; want_lib = \"$want\";"
      # Batch mode skips ~/.yorick/i-start: a lone per-user copy is found
      # by include only.
      if [ "$present" != user ]; then
        expect "$tag: a clean batch start autoloads the $winner copy" \
          "$home" "" -batch "want_autoload = 1; want_lib = \"$want\";"
      fi
      expect "$tag: include, \"morv_fftw3.i\" in batch reads the $winner copy" \
        "$home" "" -batch "include, \"morv_fftw3.i\"; want_autoload = 0; want_lib = \"$want\";"
    done
  done <<EOF_STEPS
$steps
EOF_STEPS
  # With the add-on tree's copy installed: startup files and libraries of
  # different copies never mix.  Two source trees: one beside a build of
  # its own, one without.
  built="$tmp/src-built"
  bare="$tmp/src-bare"
  mkdir -p "$built/build" "$bare"
  cp "$src/morv_fftw3.i" "$src/morv_fftw3_load.i" "$built/"
  cp "$src/morv_fftw3.i" "$src/morv_fftw3_load.i" "$bare/"
  cp "$tmp/b-user/morv_fftw3.so" "$built/build/"
  expect "a build tree first on plug_dir: the autoloads still load the installed library" \
    "$home" "" -batch "plug_dir, _(\"$tmp/b-package/\", plug_dir()); want_autoload = 1; want_lib = \"$lib_site\";"
  expect "a source tree's startup file loads its own build, not the installed library" \
    "$home" "" -batch "include, \"$built/morv_fftw3.i\", 1; want_autoload = 0; want_lib = \"$built/build/\";"
  expect_error "a source tree's startup file without a build does not take the installed library" \
    "morv_fftw3: no morv_fftw3.so for $bare/morv_fftw3.i" "$home" "include, \"$bare/morv_fftw3.i\", 1;"
  expect_error "the installed copy loaded, a source tree's startup file refuses to run on its library" \
    "this session has loaded ${lib_site}morv_fftw3.so" "$home" \
    "v = morv_version(); include, \"$built/morv_fftw3.i\", 1;"
  expect_error "a source tree's library loaded, the installed startup file refuses to run on it" \
    "this session has loaded $built/build/morv_fftw3.so" "$home" \
    "include, \"$built/morv_fftw3.i\", 1; include, \"$r/usr/local/lib/yorick/i0/morv_fftw3.i\", 1;"
  # A second add-on tree added in a session (add_y_home puts it first on
  # the paths): of two copies of one rank, its copy, read last, wins.
  HOME=$home run "$cmake" --install "$tmp/b-site" --prefix "$tmp/pfx" || fail "install into $tmp/pfx"
  for s in -i -batch; do
    expect "a tree added by add_y_home after the add-on tree's copy: its copy wins ($s)" \
      "$home" "" "$s" "require, \"pathfun.i\"; add_y_home, \"$tmp/pfx/lib/yorick/\"; want_autoload = 1; want_lib = \"$tmp/pfx/lib/yorick/lib/\";"
  done
  HOME=$home run "$cmake" --build "$tmp/b-site" --target uninstall || fail "uninstall site"
  for s in -i -batch; do
    expect "nothing installed: a clean $s start without the package" "$home" "" "$s" \
      "if (is_void(morv_new)) write, format=\"%s\\n\", \"MORV_INSTALL_CHECK OK\"; quit;"
  done
  left=$(find "$r/usr/local" "$r/site" "$home" -name 'morv_fftw3*'; ls -d "$tmp/pfx" 2>/dev/null)
  [ -z "$left" ] && pass "every copy uninstalled leaves none of its files" || fail "left: $left"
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
  make_interp "$tmp/y"
  interpreter_dirs
  main="$tmp/build/yorick-morv-fftw3_${version}_$arch.deb"
  # The main package's doc directory holds the source tree's README.md,
  # CHANGELOG.md, docs/ (pages and pictures) and examples/ (less the
  # source tree's launcher), as laid out there.
  doc=./usr/share/doc/yorick-morv-fftw3
  docs=$(cd "$src" && ls README.md CHANGELOG.md docs/*.md docs/*.png examples/*.i \
           bench/README.md bench/*/REPORT.md |
         grep -v '^examples/launch\.i$' | sed "s|^|$doc/|" | tr '\n' ' ' | sed 's/ $//')
  # Cases: package file | Depends must name | files it must hold, exactly.
  cases="$main|yorick libfftw3-double3|.$lib/morv_fftw3.so .$i0/morv_fftw3.i .$i0/morv_fftw3_load.i .$istart/morv_fftw3_autoload.i $doc/changelog.gz $doc/copyright $docs"
  [ "$mpi" = ON ] && cases="$cases
$tmp/build/yorick-morv-fftw3-mpi_${version}_$arch.deb|yorick-morv-fftw3 yorick-mpy-openmpi libfftw3-mpi3|.$lib/morv_fftw3_mpi.so .$i0/morv_fftw3_mpi.i ./usr/share/doc/yorick-morv-fftw3-mpi/changelog.gz ./usr/share/doc/yorick-morv-fftw3-mpi/copyright ./usr/share/doc/yorick-morv-fftw3-mpi/README.Debian"
  while IFS='|' read -r deb depends want; do
    [ -n "$deb" ] || continue
    name=$(basename "$deb")
    [ -f "$deb" ] || { fail "no $name; made: $(ls "$tmp/build"/*.deb)"; continue; }
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name: version is not $version"
    # The package states no home page of its own.
    [ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "$name: Homepage $(dpkg-deb -f "$deb" Homepage)"
    deps=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g') "
    for d in $depends; do
      case "$deps" in *" $d "*) ;; *) fail "$name: Depends does not name $d: $deps" ;; esac
    done
    # OpenBLAS, loaded at run time by the zoom transform, is recommended.
    case "$name" in
      *-mpi_*) ;;
      *) [ "$(dpkg-deb -f "$deb" Recommends)" = libopenblas0 ] ||
           fail "$name: Recommends is not libopenblas0: $(dpkg-deb -f "$deb" Recommends)" ;;
    esac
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
  # The documentation a reader looks for first, by name.
  listing=$(dpkg-deb -c "$main" | awk '{print $6}')
  for f in README.md docs/reference.md docs/psf.png examples/psf.i; do
    echo "$listing" | grep -qx "$doc/$f" && pass "$(basename "$main") ships $f" ||
      fail "$(basename "$main") does not ship $doc/$f"
  done
  # A link from a shipped page to a page or picture that resolves in the
  # source tree resolves in the unpacked doc directory too.
  for page in $(echo "$docs" | tr ' ' '\n' | grep '\.md$'); do
    rel=${page#"$doc/"}
    for l in $(grep -oE '\]\([^)#: ]+\.(md|png)(#[^)]*)?\)' "$src/$rel" | sed -E 's/^\]\(//; s/[#)].*//' | sort -u); do
      [ -e "$(dirname "$src/$rel")/$l" ] || continue
      [ -e "$(dirname "$tmp/unpacked/$page")/$l" ] || fail "$rel links $l, missing in the package"
    done
  done
  # Examples copied out of the unpacked package into a fresh directory
  # run there against the unpacked tree, found on the include path, and
  # write beside themselves.  psf.i's picture needs ghostscript.
  ipath="$tmp/unpacked$i0/"
  for e in wisdom:morv_wisdom.txt psf:psf.png; do
    ex=${e%%:*}; out=${e#*:}
    fresh="$tmp/fresh-$ex"; mkdir -p "$fresh" "$tmp/cwd-$ex"
    cp "$tmp/unpacked/$doc/examples/$ex.i" "$fresh/" 2>/dev/null || { fail "no $ex.i to copy"; continue; }
    printf 'set_path, "%s:" + get_path();\ninclude, "%s", 1;\n' "$ipath" "$fresh/$ex.i" >"$tmp/drive-$ex.i"
    if (cd "$tmp/cwd-$ex" && env HOME="$tmp/y/home" "$ysess" -batch "$tmp/drive-$ex.i") >"$tmp/out" 2>&1 &&
       ! grep -q ERROR "$tmp/out"; then
      if [ "$out" = psf.png ] && ! command -v gs >/dev/null 2>&1; then
        pass "$ex.i copied out of the package runs (no ghostscript: picture not checked)"
      elif [ -s "$fresh/output/$out" ]; then
        pass "$ex.i copied out of the package runs and writes output/$out beside itself"
      else
        fail "$ex.i copied out of the package left no output/$out"
      fi
    else
      fail "$ex.i copied out of the package stopped:"; cat "$tmp/out"
    fi
  done
  # The distributed example the same way under mpy, on 2 ranks.
  mpy=$(command -v mpy.openmpi); mpirun=$(command -v mpirun)
  if [ "$mpi" = ON ] && [ -n "$mpy" ] && [ -n "$mpirun" ] && command -v timeout >/dev/null 2>&1; then
    fresh="$tmp/fresh-mpi"; mkdir -p "$fresh" "$tmp/cwd-mpi"
    cp "$tmp/unpacked/$doc/examples/mpi_cube.i" "$fresh/"
    printf 'mp_exec, "set_path, \\"%s:\\" + get_path();";\ninclude, "%s", 1;\n' \
      "$ipath" "$fresh/mpi_cube.i" >"$tmp/drive-mpi.i"
    if (cd "$tmp/cwd-mpi" && env HOME="$tmp/y/home" timeout -k 10 240 "$mpirun" --allow-run-as-root \
          --oversubscribe --mca pml ucx --mca pml_ucx_tls any --mca pml_ucx_devices any -np 2 \
          "$mpy" -batch "$tmp/drive-mpi.i") >"$tmp/out" 2>&1 && ! grep -q ERROR "$tmp/out"; then
      pass "mpi_cube.i copied out of the package runs on 2 ranks"
    else
      fail "mpi_cube.i copied out of the package stopped:"; cat "$tmp/out"
    fi
  else
    echo "note: no distributed build, mpy, mpirun or timeout; mpi_cube.i not run"
  fi
  # Unpacked together, the files work: the library from its directory, the
  # startup file from i0, the autoloads name the package's i0 file.
  grep -q "^  autoload, \"$i0/morv_fftw3.i\", morv_" "$tmp/unpacked$istart/morv_fftw3_autoload.i" ||
    fail "the autoloads do not name $i0/morv_fftw3.i"
  grep -qF "if (_morv_fftw3_claim(1, \"$i0/morv_fftw3.i\"," "$tmp/unpacked$istart/morv_fftw3_autoload.i" ||
    fail "the package's autoloads do not claim the lowest rank, 1"
  expect "the unpacked package works" "$tmp" "" -batch \
    "include, \"$tmp/unpacked$i0/morv_fftw3.i\", 1; want_autoload = 0; want_lib = \"$tmp/unpacked$lib/\";"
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
  echo "usage: check_install.sh user|prefix|system|nonroot|dirs|foreign|coexist|package SOURCE_DIR YORICK CMAKE" >&2
  exit 2 ;;
esac

if [ "$failed" -ne 0 ]; then echo "FAIL: install check ($mode)"; exit 1; fi
echo "PASS: install check ($mode)"
