#!/bin/sh
# Installs the package from a fresh build and checks that Yorick finds it.
#   check_install.sh user   SOURCE_DIR YORICK CMAKE
#       install under ~/.yorick of a fresh HOME; a fresh interactive yorick,
#       told nothing, must load the package through its autoloads; then
#       uninstall must remove the files again.
#   check_install.sh system SOURCE_DIR YORICK CMAKE
#       install into the interpreter's own directories under DESTDIR.
#   check_install.sh nonroot SOURCE_DIR YORICK CMAKE
#       as a throwaway user without root (made with useradd; needs root,
#       exits with status 77, "skipped", otherwise), the README's per-user
#       install, a fresh interactive yorick, and uninstall.
#   check_install.sh dirs   SOURCE_DIR YORICK CMAKE
#       per-user installs into homes prepared in several ways: uninstall
#       must remove the directories that the install created once they
#       are empty, and only those.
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

# The check run by the installed package's user: a small transform
# against a DFT written out here, the version, and the autoloaded builtins.
cat >"$tmp/check.i" <<'YORICK'
ok = 1;
if (!is_func(morv_new)) {
  write, "CHECK: morv_new is not known";
  ok = 0;
} else {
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
  if (morv_best_dim(17) != 18 || numberof(morv_indgen(8)) != 8) {
    write, "CHECK: utilities missing";
    ok = 0;
  }
}
write, format="MORV_INSTALL_CHECK %s\n", (ok ? "OK" : "BAD");
quit;
YORICK

# Runs the check in an interactive yorick with HOME=$1, from an empty
# directory, so that only what is installed can be found; as the user
# $user when set.
as_user() {
  if [ -n "$user" ]; then runuser -u "$user" -- "$@"; else "$@"; fi
}
check_yorick() {
  mkdir -p "$tmp/cwd"
  (cd "$tmp/cwd" && as_user env HOME="$1" "$yorick" -i "$tmp/check.i" </dev/null) \
    >"$tmp/out" 2>&1
  grep -q "^MORV_INSTALL_CHECK OK" "$tmp/out"
}

case "$mode" in
user)
  home="$tmp/home"
  mkdir -p "$home"
  if check_yorick "$home"; then
    fail "the package is found before it is installed"
  else
    pass "the package is not found before it is installed"
  fi
  HOME=$home run "$cmake" -S "$src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release \
      -DMORV_USER_INSTALL=ON -DMORV_BUILD_TESTS=OFF || { fail "configure"; exit 1; }
  HOME=$home run "$cmake" --build "$tmp/build" -j 4 || { fail "build"; exit 1; }
  HOME=$home run "$cmake" --install "$tmp/build" || { fail "install"; exit 1; }
  files="$home/.yorick/lib/morv_fftw3.so $home/.yorick/morv_fftw3.i
         $home/.yorick/morv_fftw3_load.i $home/.yorick/i-start/morv_fftw3.i"
  for f in $files; do check_file "$f"; done
  if cmp -s "$src/i-start/morv_fftw3.i" "$home/.yorick/i-start/morv_fftw3.i"; then
    pass "autoload file installed unchanged"
  else
    fail "autoload file differs from the source"
  fi
  if check_yorick "$home"; then
    pass "a fresh interactive yorick loads the installed package"
  else
    fail "a fresh interactive yorick does not load the installed package"
    cat "$tmp/out"
  fi
  HOME=$home run "$cmake" --build "$tmp/build" --target uninstall || fail "uninstall"
  for f in $files; do check_gone "$f"; done
  if check_yorick "$home"; then
    fail "the package is still found after uninstall"
  else
    pass "the package is gone after uninstall"
  fi
  if [ -e "$home/.yorick" ]; then
    fail "uninstall left $home/.yorick behind:"; find "$home/.yorick"
  else
    pass "uninstall removed the directories it created"
  fi
  ;;
nonroot)
  if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null 2>&1 ||
     ! command -v runuser >/dev/null 2>&1; then
    echo "SKIP: a throwaway user needs root, useradd and runuser"
    exit 77
  fi
  chmod 755 "$tmp"
  home="$tmp/home"
  user="morvi$$"
  useradd -m -d "$home" -s /bin/sh "$user" >/dev/null 2>&1 ||
    { user=""; echo "SKIP: useradd failed"; exit 77; }
  as_user test -r "$src/CMakeLists.txt" ||
    { echo "SKIP: $user cannot read $src"; exit 77; }
  [ -e "$home/.yorick" ] && { fail "the new home already has .yorick"; exit 1; }
  # The README's per-user commands, as that user, in that user's home.
  for step in "-S $src -B $home/build -DMORV_USER_INSTALL=ON" \
              "--build $home/build" "--install $home/build"; do
    # shellcheck disable=SC2086
    (cd "$home" && as_user env HOME="$home" CMAKE_BUILD_PARALLEL_LEVEL=4 \
       "$cmake" $step) >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "cmake $step"; exit 1; }
  done
  for f in "$home/.yorick/lib/morv_fftw3.so" "$home/.yorick/morv_fftw3.i" \
           "$home/.yorick/morv_fftw3_load.i" "$home/.yorick/i-start/morv_fftw3.i"; do
    check_file "$f"
    [ "$(stat -c %U "$f")" = "$user" ] || fail "$f is not owned by $user"
  done
  if check_yorick "$home"; then
    pass "a fresh interactive yorick of $user loads the installed package"
  else
    fail "a fresh interactive yorick of $user does not load the package"
    cat "$tmp/out"
  fi
  (cd "$home" && as_user env HOME="$home" "$cmake" --build "$home/build" --target uninstall) \
    >"$tmp/log" 2>&1 || { cat "$tmp/log"; fail "uninstall"; }
  if [ -e "$home/.yorick" ]; then
    fail "uninstall left $home/.yorick behind"
  else
    pass "uninstall removed everything it installed"
  fi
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
system)
  paths=$("$yorick" -batch "$src/cmake/yorick_paths.i") || { fail "yorick_paths.i"; exit 1; }
  y_home=$(echo "$paths" | sed -n 's/^Y_HOME=//p' | sed 's:/*$::')
  y_site=$(echo "$paths" | sed -n 's/^Y_SITE=//p' | sed 's:/*$::')
  [ -n "$y_home" ] && [ -n "$y_site" ] || { fail "no Y_HOME or Y_SITE"; exit 1; }
  stage="$tmp/stage"
  run "$cmake" -S "$src" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release \
      -DMORV_BUILD_TESTS=OFF || { fail "configure"; exit 1; }
  run "$cmake" --build "$tmp/build" -j 4 || { fail "build"; exit 1; }
  DESTDIR=$stage run "$cmake" --install "$tmp/build" || { fail "install"; exit 1; }
  check_file "$stage$y_home/lib/morv_fftw3.so"
  check_file "$stage$y_site/i0/morv_fftw3.i"
  check_file "$stage$y_site/i0/morv_fftw3_load.i"
  check_file "$stage$y_site/i-start/morv_fftw3.i"
  count=$(find "$stage" -type f | wc -l)
  if [ "$count" -eq 4 ]; then pass "four files installed"; else
    fail "$count files installed, want 4:"; find "$stage" -type f; fi
  # The staged files work together: the library from its lib directory,
  # the interface from i0.
  cat >"$tmp/staged.i" <<YORICK
plug_dir, _("$stage$y_home/lib/", plug_dir());
include, "$stage$y_site/i0/morv_fftw3.i", 1;
YORICK
  sed -e '/^quit;$/d' "$tmp/check.i" >>"$tmp/staged.i"
  mkdir -p "$tmp/cwd"
  if (cd "$tmp/cwd" && HOME="$tmp" "$yorick" -batch "$tmp/staged.i") 2>&1 |
      grep -q "^MORV_INSTALL_CHECK OK"; then
    pass "the staged library and interface file work"
  else
    fail "the staged library and interface file do not work"
  fi
  ;;
*)
  echo "usage: check_install.sh user|system|nonroot|dirs SOURCE_DIR YORICK CMAKE" >&2
  exit 2 ;;
esac

if [ "$failed" -ne 0 ]; then echo "FAIL: install check ($mode)"; exit 1; fi
echo "PASS: install check ($mode)"
