/* The planning line: what a child yorick writes on stderr while it plans,
 * by session kind (batch, interactive) and VERBOSE, for long and short
 * plannings, and after an interrupt.  A long planning here is a patient
 * one bounded by TIMELIMIT=2.6, which lasts about that long on any
 * machine; a short one is an estimate of 64x48.
 */

pf_dir = t_build_dir + "planning_feedback/";
mkdirp, pf_dir;

/* Runs the Yorick lines BODY in a child yorick, in batch mode or not,
   and returns the lines it wrote on stderr. */
func pf_run(body, interactive)
{
  script = pf_dir + "child.i";
  f = create(script);
  write, f, format="%s\n", "plug_dir, _(\"" + t_build_dir + "\", plug_dir());";
  write, f, format="%s\n", "include, \"" + t_source_dir + "morv_fftw3.i\", 1;";
  write, f, format="%s\n", body;
  write, f, format="%s\n", "quit;";
  close, f;
  err = pf_dir + "stderr.txt";
  remove, err;
  system, swrite(format="cd %s && %s %s %s </dev/null >/dev/null 2>%s", pf_dir,
                 Y_LAUNCH + "yorick", (interactive ? "-i" : "-batch"), script, err);
  f = open(err, "r", 1);
  lines = [];
  while (f && !is_void((l = rdline(f))) && l != string(0)) grow, lines, l;
  if (f) close, f;
  return lines;
}

/* Whether a line of LINES starts with PREFIX. */
func pf_has(lines, prefix)
{
  return numberof(lines) > 0 &&
    anyof(strpart(lines, 1:strlen(prefix)) == prefix);
}

long_plan = "op = morv_new(planning=2, timelimit=2.6%s); z = op(random(1024, 1024));";
short_plan = "op = morv_new(%s); z = op(random(64, 48));";
long_line = "morv_fftw3: planning complex forward 1024x1024, patient (planning=2), ";
short_line = "morv_fftw3: planning complex forward 64x48, estimate (planning=0), ";

/* Cases: label | interactive | planning | VERBOSE keyword | line wanted */
pf_cases = [
  ["batch, default, long", "0", "long", "", "0"],
  ["batch, verbose=1, long", "0", "long", "verbose=1", "1"],
  ["batch, verbose=1, short", "0", "short", "verbose=1", "0"],
  ["batch, verbose=2, short", "0", "short", "verbose=2", "1"],
  ["batch, verbose=[], short", "0", "short", "verbose=[]", "0"],
  ["interactive, default, long", "1", "long", "", "1"],
  ["interactive, default, short", "1", "short", "", "0"],
  ["interactive, verbose=0, long", "1", "long", "verbose=0", "0"]];
for (c = 1; c <= dimsof(pf_cases)(3); ++c) {
  p = pf_cases(, c);
  is_long = p(3) == "long";
  kw = p(4);
  body = swrite(format=(is_long ? long_plan : short_plan),
                (is_long && kw != "" ? ", " : "") + kw);
  lines = pf_run(body, p(2) == "1");
  want = p(5) == "1";
  begin = is_long ? long_line : short_line;
  t_ok, pf_has(lines, begin) == want,
    p(1) + (want ? ": the planning line" : ": no planning line") + " " + pr1(lines);
  t_ok, pf_has(lines, "morv_fftw3: planned in ") == want,
    p(1) + (want ? ": the end line" : ": no end line");
  if (want && numberof(lines) == 2) {
    t_ok, strpart(lines(1), 1:strlen(begin)) == begin && strpart(lines(1), -3:0) == " ...",
      p(1) + ": planning line first, ending in \" ...\"";
    s = 0.0;
    sread, strpart(lines(2), strlen("morv_fftw3: planned in ")+1:), s;
    t_ok, (is_long ? s > 2.0 && s < 30.0 : s < 1.0),
      p(1) + ": the time it took, " + lines(2);
  } else if (want) {
    t_ok, 0, p(1) + ": two lines wanted, got " + pr1(lines);
  }
}

/* What the line says of the kind, dimensions, transformed dimensions,
   threads and limit, with VERBOSE=2. */
nt = morv_threads() ? 3 : 1;
pf_says = [
  ["op = morv_new(real=1, verbose=2); z = op(op(random(10, 6)), 1);",
   "morv_fftw3: planning real backward 10x6, estimate (planning=0), 1 thread ..."],
  ["op = morv_new(r2r=[\"dst1\", \"dct2\"], along=[3, 1], verbose=2); z = op(random(5, 4, 6));",
   "morv_fftw3: planning dct2,dst1 5x4x6 along 1,3, estimate (planning=0), 1 thread ..."],
  ["op = morv_new(nthreads=3, planning=1, timelimit=0.5, verbose=2); z = op(random(8));",
   swrite(format="morv_fftw3: planning complex forward 8, measure (planning=1), %d thread%s, within 0.5 s ...",
          nt, (nt > 1 ? "s" : ""))],
  ["MORV_VERBOSE = 2; z = morv_fft(random(7, 5), [0, 1]);",
   "morv_fftw3: planning complex forward 7x5 along 2, estimate (planning=0), 1 thread ..."],
  ["MORV_VERBOSE = 2; z = morv_convolve(random(9), [1.0, 2.0]);",
   "morv_fftw3: planning real forward 10, estimate (planning=0), 1 thread, rows ..."]];
for (c = 1; c <= dimsof(pf_says)(3); ++c) {
  lines = pf_run(pf_says(1, c), 0);
  t_ok, numberof(lines) >= 1 && anyof(lines == pf_says(2, c)),
    "line of " + pf_says(1, c) + ": " + pr1(lines);
}

/* A planning interrupted before its two seconds writes nothing, even
   once they have passed: the interrupt lands 1.1 s in (SIGINT, then the
   interpreter's one-second alarm), the child waits 3 s more. */
body = "f = open(\"/proc/self/stat\"); pid = 0; sread, rdline(f), pid; close, f;\n" +
  "system, swrite(format=\"(sleep 0.1; kill -INT %d) &\", pid);\n" +
  "func call(void) { if (catch(-1)) { write, format=\"%s\\n\", \"interrupted\"; return; }\n" +
  "  op = morv_new(planning=2, verbose=1); z = op(random(1024, 1024)); }\n" +
  "t0 = array(0.0, 3); timer, t0; call;\n" +
  "for (;;) { t = array(0.0, 3); timer, t; if (t(3) - t0(3) > 4.2) break; }";
lines = pf_run(body, 0);
t_ok, !pf_has(lines, "morv_fftw3: planning"),
  "an interrupted planning writes no line: " + pr1(lines);

t_error, "morv_new(verbose=3)", t_keymsg("bad value for VERBOSE keyword", "3"),
  "verbose=3 refused";
t_error, "morv_new(verbose=1.5)", t_keymsg("bad value for VERBOSE keyword", "1.5"),
  "verbose=1.5 refused";
t_error, "morv_convolver([1.0], [1, 4], verbose=-1)",
  t_keymsg("bad value for VERBOSE keyword", "-1"), "convolver: verbose=-1 refused";
