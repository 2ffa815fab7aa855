/*
 * wisdom.i --
 *
 * How long morv_import_wisdom takes on wisdom files of every shape, and
 * how soon a keyboard interrupt lands during one, for bench/wisdom/run:
 *
 *   yorick -batch bench/wisdom/wisdom.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick]
 *
 * The files are made from one entry of a measured plan, their signature
 * words chosen (tests/yorick/wisdom_entries.i) to spread in FFTW's hash
 * table as FFTW's own md5 signatures do ("distinct", at three sizes, the
 * largest near the 16 MB limit), to repeat one entry ("repeat"), or to
 * collide: "pair" (the same first two words), "band" (64 first words in
 * one band of slots), "flags" (one signature, flags that subsume none of
 * the others).  "worst taken" is the largest distinct file followed by
 * as many "pair" entries as the check still takes, found by bisection:
 * the slowest file accepted.  Each import starts from an empty store
 * (morv_forget_wisdom) and is timed PW_REPS times.
 *
 * Then PW_TRIALS interrupts: imports of the largest distinct file run in
 * a loop (forgetting in between) while a shell sends SIGINT after a
 * delay drawn from 0.05 to 0.35 s and writes the time it sent it; the
 * latency is the time from that signal to the interrupt caught, and the
 * store is read back: empty (the signal came before the import was done;
 * one under way gives up in its check) or whole.
 *
 * Output lines, "kind<TAB>...":
 *   import     case, entries, MB, taken|refused, median s, longest s
 *   interrupt  trial, latency s, store: "empty" | "whole" | "partial"
 *   case       repetitions, trials
 */

_pw_argv = get_argv();
if (numberof(_pw_argv) < 4) {
  error, "usage: wisdom.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick]";
}
plug_dir, _(_pw_argv(2), plug_dir());
t_source_dir = _pw_argv(3) + "/";
pw_out = _pw_argv(4);
pw_quick = anyof(_pw_argv == "--quick");
include, t_source_dir + "morv_fftw3.i", 1;
include, t_source_dir + "tests/yorick/wisdom_entries.i", 1;
random_seed, 0.618;

PW_REPS = pw_quick ? 1 : 5;
PW_TRIALS = pw_quick ? 3 : 12;
pw_big = pw_quick ? 20000 : 168000;

func pw_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

func pw_try(path)
/* imports PATH: "" or the error */
{
  if (catch(-1)) return catch_message;
  morv_import_wisdom, path;
  return "";
}

pw_tmp = get_env("TMPDIR");
if (!pw_tmp) pw_tmp = "/tmp";
pw_dir = swrite(format="%s/morv-wisdom-bench-%d/", pw_tmp, long(1e9*random()));
mkdir, pw_dir;
pw_file = pw_dir + "w";

morv_forget_wisdom;
op = morv_new(planning=1, dims=[2, 16, 12]);
y = op(random(16, 12));
pw_first = we_first_entry(morv_export_wisdom());
op = y = [];

pw_f = create(pw_out);
write, pw_f, format="case\t%d\t%d\n", PW_REPS, PW_TRIALS;

func pw_time(what, lines)
/* times the import of LINES as a file; writes its line */
{
  we_write, pw_file, pw_first, lines;
  f = open(pw_file, "rb");
  mb = sizeof(f)/1048576.0;
  close, f;
  t = array(0.0, PW_REPS);
  for (r = 1; r <= PW_REPS; ++r) {
    morv_forget_wisdom;
    t0 = pw_now();
    msg = pw_try(pw_file);
    t(r) = pw_now() - t0;
  }
  outcome = "taken";
  if (msg != "") outcome = "refused";
  write, pw_f, format="import\t%s\t%d\t%.1f\t%s\t%.3f\t%.3f\n", what, numberof(lines), mb,
    outcome, median(t), max(t);
  write, format="%-12s %7d entries %5.1f MB: %s, %.3f s\n", what, numberof(lines), mb,
    outcome, median(t);
  return msg;
}

sizes = pw_quick ? [2000, 20000] : [10000, 50000, pw_big];
for (i = 1; i <= numberof(sizes); ++i) pw_time, "distinct", we_lines("distinct", sizes(i), pw_first);
pw_time, "repeat", we_lines("repeat", pw_big, pw_first);
pw_time, "pair", we_lines("pair", (pw_quick ? 20000 : 100000), pw_first);
pw_time, "band", we_lines("band", 20000, pw_first);
pw_time, "flags", we_lines("flags", 20000, pw_first);

/* The most "pair" entries after the largest distinct file that the check
   still takes. */
pw_spread = we_lines("distinct", pw_big, pw_first);
pw_pairs = we_lines("pair", 8192, pw_first);
lo = 0;
hi = numberof(pw_pairs);
while (hi - lo > 1) {
  mid = (lo + hi)/2;
  we_write, pw_file, pw_first, _(pw_spread, pw_pairs(1:mid));
  morv_forget_wisdom;
  if (pw_try(pw_file) == "") lo = mid;
  else hi = mid;
}
pw_time, "worst taken", _(pw_spread, pw_pairs(1:max(lo, 1)));
pw_time, "worst + 1", _(pw_spread, pw_pairs(1:lo + 1));

/* Interrupts during imports of the largest distinct file. */
func pw_getpid(void)
{
  f = open("/proc/self/stat");
  line = rdline(f);
  close, f;
  pid = 0;
  sread, line, pid;
  return pid;
}
func pw_epoch(void)
/* this process's clock (pw_now) less the system's, in seconds */
{
  system, "date +%s.%N > '" + pw_dir + "epoch'";
  t = pw_now();
  f = open(pw_dir + "epoch");
  e = 0.0;
  read, f, e;
  close, f;
  return t - e;
}
func pw_loop(void)
{
  if (catch(-1)) return catch_message;
  for (k = 0; k < 1000; ++k) {
    morv_forget_wisdom;
    morv_import_wisdom, pw_file;
  }
  return "not interrupted";
}
we_write, pw_file, pw_first, pw_spread;
morv_forget_wisdom;
pw_empty = numberof(we_split(morv_export_wisdom()));
morv_import_wisdom, pw_file;
pw_whole = numberof(we_split(morv_export_wisdom()));
pw_offset = pw_epoch();
pid = pw_getpid();
for (k = 1; k <= PW_TRIALS; ++k) {
  delay = 0.05 + 0.3*random();
  remove, pw_dir + "sent";
  system, swrite(format="(sleep %.3f; date +%%s.%%N > '%ssent'; kill -INT %d) &",
                 delay, pw_dir, pid);
  msg = pw_loop();
  t_caught = pw_now();
  f = open(pw_dir + "sent", "r", 1);
  sent = 0.0;
  if (f) {
    read, f, sent;
    close, f;
  }
  n = numberof(we_split(morv_export_wisdom()));
  store = "partial";
  if (n == pw_empty) store = "empty";
  if (n == pw_whole) store = "whole";
  if (!strmatch(msg, "nterrupt")) store = "not interrupted: " + msg;
  write, pw_f, format="interrupt\t%d\t%.3f\t%s\n", k, t_caught - (sent + pw_offset), store;
  write, format="interrupt %d: %.3f s after the signal, store %s\n", k,
    t_caught - (sent + pw_offset), store;
}
close, pw_f;
morv_forget_wisdom;
remove, pw_file;
remove, pw_dir + "epoch";
remove, pw_dir + "sent";
rmdir, pw_dir;
quit;
