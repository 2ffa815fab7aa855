#!/bin/sh
# Checks the report helpers of bench/common/report.sh on small reports:
#   check_report.sh
# report_notes must give a report's "## Notes" section and nothing else;
# report_splice must put a part's report in place of its own section only,
# its headings one level deeper, a new section before the notes.  Each
# result is compared with the text written out by hand below.  Prints
# PASS or FAIL lines; exits non-zero on any failure.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-report.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
failed=0

# Fixtures, one line per argument.
lines() { printf '%s\n' "$@"; }
lines '# Title' '' 'intro' '' '## Part A' '' 'old a' '' '### A sub' '' 'old a sub' '' \
  '## Part B' '' 'old b' '' '## Notes' '' '### On part A' '' 'by hand' >"$tmp/report"
lines '# Title' '' '## Part A' '' 'old a' >"$tmp/bare"
lines '# Part A' '' 'new a' '' '## A2 sub' '' 'new a2' >"$tmp/part-a"
lines '# Part B' '' 'new b' >"$tmp/part-b"
lines '# Part C' '' 'c' >"$tmp/part-c"
lines '# Title' '' 'intro' '' '## Part A' '' 'new a' '' '### A2 sub' '' 'new a2' '' \
  '## Part B' '' 'old b' '' '## Notes' '' '### On part A' '' 'by hand' >"$tmp/want-a"
lines '# Title' '' 'intro' '' '## Part A' '' 'old a' '' '### A sub' '' 'old a sub' '' \
  '## Part B' '' 'new b' '' '## Notes' '' '### On part A' '' 'by hand' >"$tmp/want-b"
lines '# Title' '' 'intro' '' '## Part A' '' 'old a' '' '### A sub' '' 'old a sub' '' \
  '## Part B' '' 'old b' '' '## Part C' '' 'c' '' '## Notes' '' '### On part A' '' \
  'by hand' >"$tmp/want-c"
lines '# Title' '' '## Part A' '' 'new a' '' '### A2 sub' '' 'new a2' >"$tmp/want-bare-a"
lines '# Title' '' '## Part A' '' 'old a' '' '## Part C' '' 'c' >"$tmp/want-bare-c"
lines '' '## Notes' '' '### On part A' '' 'by hand' >"$tmp/want-notes"
lines '# Title' '' '## Notes on the goals' '' 'generated' >"$tmp/other-heading"
: >"$tmp/empty"

# Cases: label | command | report | part | expected
cases="
splice replaces the first section and deepens its headings|splice|report|part-a|want-a
splice replaces the section before the notes|splice|report|part-b|want-b
splice puts a new section before the notes|splice|report|part-c|want-c
splice replaces the last section, no notes|splice|bare|part-a|want-bare-a
splice appends a new section, no notes|splice|bare|part-c|want-bare-c
notes from their heading to the end|notes|report||want-notes
no notes section|notes|bare||empty
a heading that only begins with Notes|notes|other-heading||empty
notes of a missing report|notes|missing||empty
"
while IFS='|' read -r label cmd report part want; do
  [ -n "$label" ] || continue
  if [ "$cmd" = splice ]; then
    cp "$tmp/$report" "$tmp/got"
    report_splice "$tmp/got" "$tmp/$part"
  else
    report_notes "$tmp/$report" >"$tmp/got"
  fi
  if cmp -s "$tmp/got" "$tmp/$want"; then
    echo "PASS: $label"
  else
    echo "FAIL: $label"
    diff "$tmp/$want" "$tmp/got"
    failed=1
  fi
done <<EOF_CASES
$cases
EOF_CASES

if [ "$failed" -ne 0 ]; then echo "FAIL: report helpers"; exit 1; fi
echo "PASS: report helpers"
