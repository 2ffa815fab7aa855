# Sourced by the topic runners.
#
# report_notes REPORT prints the "## Notes" section of a committed report,
# from that heading to the end of the file, after a blank line; nothing
# when there is no such section.  The notes are written by hand to explain
# the figures; a full run appends them to its new report, so that --update
# keeps them.  Read them before the run writes anything: --out may name
# the report itself.
report_notes() {
  [ -f "$1" ] || return 0
  grep -q '^## Notes$' "$1" || return 0
  echo
  sed -n '/^## Notes$/,$p' "$1"
}
