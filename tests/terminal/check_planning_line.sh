#!/bin/sh
# The planning line on a real terminal: an interactive yorick in a tmux
# pane plans for about three seconds (a patient planning under
# timelimit=3); the pane must show what is planned, then how long it
# took, then the prompt again.
#   check_planning_line.sh BUILD_DIR SOURCE_DIR YORICK
# Exits 77 ("skipped") without tmux.
set -u
build=$1
src=$2
yorick=$3
command -v tmux >/dev/null 2>&1 || { echo "SKIP: no tmux"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morv-term.XXXXXX") || exit 1
session="morv$$"
trap 'tmux -L "$session" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
cat >"$tmp/start.i" <<YORICK
plug_dir, _("$build/", plug_dir());
include, "$src/morv_fftw3.i", 1;
YORICK
tmux -L "$session" new-session -d -x 200 -y 30 "cd $tmp && HOME=$tmp $yorick -i $tmp/start.i"
# The prompt first, then the planning.
for i in $(seq 50); do
  tmux -L "$session" capture-pane -p | grep -q "^>" && break
  sleep 0.2
done
tmux -L "$session" send-keys -l 'op = morv_new(planning=2, timelimit=3); z = op(random(1024, 1024)); write, format="DONE %.2f\n", op.plan_time;'
tmux -L "$session" send-keys Enter
for i in $(seq 150); do
  tmux -L "$session" capture-pane -p >"$tmp/pane"
  grep -q "^DONE" "$tmp/pane" && break
  sleep 0.2
done
failed=0
grep -q "^morv_fftw3: planning complex forward 1024x1024, patient (planning=2), 1 thread\(s\)\?, within 3 s \.\.\.$" "$tmp/pane" ||
  { echo "FAIL: no planning line"; failed=1; }
grep -q "^morv_fftw3: planned in [0-9.]* s$" "$tmp/pane" || { echo "FAIL: no end line"; failed=1; }
# In that order, before the result.
order=$(sed -n 's/^morv_fftw3: planning .*/begin/p; s/^morv_fftw3: planned in .*/end/p; s/^DONE .*/result/p' \
        "$tmp/pane" | tr '\n' ' ')
[ "$order" = "begin end result " ] || { echo "FAIL: lines out of order: $order"; failed=1; }
if [ "$failed" -ne 0 ]; then cat "$tmp/pane"; echo "FAIL: planning line on a terminal"; exit 1; fi
echo "PASS: planning line on a terminal"
