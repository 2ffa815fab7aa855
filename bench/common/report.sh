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

# report_splice REPORT PART puts the report of one part of a benchmark,
# the file PART, into REPORT as a section: PART's headings one level
# deeper, its title "# T" becoming "## T".  The section "## T" of REPORT,
# up to the next heading of its level, is replaced; a new one goes before
# "## Notes", or at the end.
report_splice() {
  awk -v part="$2" '
    BEGIN {
      while ((getline l < part) > 0) {
        if (l ~ /^#/) l = "#" l
        body[++n] = l
      }
      title = body[1]
    }
    # The part, then a blank line before whatever follows it.
    function put(   i) { for (i = 1; i <= n; i++) print body[i]; done = gap = 1 }
    skip && /^## / { skip = 0 }
    skip { next }
    $0 == title { put(); skip = 1; next }
    !done && $0 == "## Notes" { put() }
    { if (gap) print ""; gap = 0; print }
    END { if (!done) { print ""; put() } }
  ' "$1" > "$1.new" && mv "$1.new" "$1"
}
