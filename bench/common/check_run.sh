#!/bin/sh
# Runs bench/core/run in its short form and checks where its report goes:
#   check_run.sh BUILD_DIR
# The report must land under the build directory, its place must be
# printed, and the source tree's bench/ directory must stay as it was.
# Only whether the benchmark completes is judged, never a time.  Prints
# PASS or FAIL lines; exits non-zero on any failure.
set -u
bench=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-bench.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0
results_sum=$(cksum <"$bench/core/REPORT.md")

# Cases: label | arguments | exit status | report file ("" for none).
# One case runs the benchmark; the others stop before it starts.
cases="
quick run|--quick|0|$build/bench/results/latest.md
quick run with --update|--quick --update|2|
unknown option|--quick --frobnicate|2|
"
while IFS='|' read -r label args want_rc report; do
  [ -n "$label" ] || continue
  bad=0
  fail() { echo "FAIL: $label: $*"; bad=1; failed=1; }
  [ -n "$report" ] && rm -f "$report"
  touch "$tmp/marker"
  sleep 1    # file times have a one-second grain on some file systems
  # shellcheck disable=SC2086
  sh "$bench/core/run" "$build" $args >"$tmp/out" 2>&1
  rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "exit status $rc, want $want_rc"
  if [ -n "$report" ]; then
    grep -q '^| case |' "$report" 2>/dev/null || fail "no table in $report"
    grep -q "written to $report\$" "$tmp/out" || fail "does not say it wrote $report"
  else
    grep -q "^bench/core/run: " "$tmp/out" || fail "no message saying why it stopped"
  fi
  changed=$(find "$bench" -newer "$tmp/marker")
  [ -z "$changed" ] || fail "wrote into the source tree: $changed"
  [ "$(cksum <"$bench/core/REPORT.md")" = "$results_sum" ] || fail "changed bench/core/REPORT.md"
  if [ "$bad" -eq 0 ]; then echo "PASS: $label"; else cat "$tmp/out"; fi
done <<EOF_CASES
$cases
EOF_CASES

if [ "$failed" -ne 0 ]; then echo "FAIL: bench run check"; exit 1; fi
echo "PASS: bench run check"
