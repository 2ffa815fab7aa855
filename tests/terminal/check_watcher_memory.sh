#!/bin/sh
# What the planning line costs when it is not written: 10000 short
# plannings with the line on (verbose=1, as in an interactive session)
# keep the address space of the same plannings with it off (verbose=0)
# within 1 %, and under an address-space limit that fits the plannings
# without the line plus a little, a large planning after them still
# succeeds.
#   check_watcher_memory.sh BUILD_DIR SOURCE_DIR YORICK
set -u
build=$1
src=$2
yorick=$3
script=$(dirname "$0")/watcher_burst.i
count=10000
margin_kb=32768
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-watch.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0

# run LABEL LIMIT_KB VERBOSE: runs the burst, its output in $tmp/LABEL.
run() {
  if [ "$2" = none ]; then
    "$yorick" -batch "$script" "$build" "$src" "$3" "$count" >"$tmp/$1" 2>&1
  else
    (ulimit -v "$2" && exec "$yorick" -batch "$script" "$build" "$src" "$3" "$count") \
      >"$tmp/$1" 2>&1
  fi
}
field() { sed -n "s/^$1 \([0-9]*\)\$/\1/p" "$tmp/$2"; }

run free none 0
peak=$(field PEAK free)
[ -n "$peak" ] || { cat "$tmp/free"; echo "FAIL: the burst without the line did not run"; exit 1; }
limit=$((peak + margin_kb))

for v in 0 1; do
  run "limited$v" "$limit" "$v"
  if [ -z "$(field PEAK "limited$v")" ]; then
    echo "FAIL: verbose=$v: the large planning failed under ulimit -v $limit:"
    cat "$tmp/limited$v"
    failed=1
  fi
done
off=$(field VM limited0)
on=$(field VM limited1)
if [ -n "$off" ] && [ -n "$on" ]; then
  # on <= 1.01*off, in integers
  if [ $((100*on)) -gt $((101*off)) ]; then
    echo "FAIL: address space after $count plannings: $on kB with the line, $off kB without"
    failed=1
  else
    echo "address space after $count plannings: $on kB with the line, $off kB without"
  fi
fi
[ -s "$tmp/limited1" ] && grep -q "morv_fftw3: planning" "$tmp/limited1" &&
  { echo "FAIL: a short planning wrote its line:"; cat "$tmp/limited1"; failed=1; }

if [ "$failed" -ne 0 ]; then echo "FAIL: planning line's cost"; exit 1; fi
echo "PASS: planning line's cost"
