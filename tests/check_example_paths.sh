#!/bin/sh
# Runs the examples through the paths a user may give them and checks
# that each writes its output beside itself:
#   check_example_paths.sh SOURCE_DIR BUILD_DIR YORICK
# The examples are copied into ex/ under a fresh HOME and included
# through a ~ path, through a relative path from another directory, and
# through the launcher with a ~ path.  Prints PASS or FAIL lines; exits
# non-zero on any failure.
set -u
src=$1
build=$2
yorick=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-paths.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0

# Cases: label | directory to run from (under $tmp) | how yorick is
# started: "include PATH" includes the example by PATH from a script
# that loads the package, "launch PATH" runs examples/launch.i with it.
# EX in PATH stands for the example's name.
cases='
~ path|elsewhere|include ~/ex/EX.i
relative path from another directory|other/sub|include ../../home/ex/EX.i
launcher with a ~ path|elsewhere|launch ~/ex/EX.i
'
# Examples in the order they must run, with the file each leaves in
# output/ beside itself ("" for none).
examples='demo:power_spectrum.png convolution:convolution.png poisson:poisson.png psf:psf.png zoom_psf:zoom_psf.png periodogram:periodogram.png wisdom:morv_wisdom.txt wisdom_reuse:'

n=0
while IFS='|' read -r label dir how; do
  [ -n "$label" ] || continue
  n=$((n + 1))
  home="$tmp/case$n/home"
  cwd="$tmp/case$n/$dir"
  mkdir -p "$home/ex" "$cwd"
  cp "$src"/examples/*.i "$home/ex/"
  bad=0
  for e in $examples; do
    name=${e%%:*}
    want=${e#*:}
    path=$(echo "${how#* }" | sed "s/EX/$name/")
    case $how in
      include*)
        cat >"$tmp/driver.i" <<YORICK
plug_dir, _("$build/", plug_dir());
include, "$src/morv_fftw3.i", 1;
_start = get_cwd();
include, "$path", 1;
if (get_cwd() != _start) error, "the example changed the current directory";
YORICK
        set -- -batch "$tmp/driver.i" ;;
      launch*)
        set -- -batch "$src/examples/launch.i" "$build" "$path" ;;
    esac
    if ! (cd "$cwd" && HOME=$home "$yorick" "$@") >"$tmp/out" 2>&1; then
      echo "FAIL: $label: $name.i stopped:"; cat "$tmp/out"; bad=1
      continue
    fi
    if [ -n "$want" ] && [ ! -s "$home/ex/output/$want" ]; then
      echo "FAIL: $label: $name.i left no $home/ex/output/$want"; bad=1
    fi
  done
  # Nothing lands in the directory the examples were run from.
  if [ -n "$(ls -A "$cwd")" ]; then
    echo "FAIL: $label: files written where yorick ran:"; ls -A "$cwd"; bad=1
  fi
  if [ "$bad" -eq 0 ]; then echo "PASS: $label"; else failed=1; fi
done <<EOF_CASES
$cases
EOF_CASES

if [ "$failed" -ne 0 ]; then echo "FAIL: example paths"; exit 1; fi
echo "PASS: example paths"
