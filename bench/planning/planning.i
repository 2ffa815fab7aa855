/*
 * planning.i --
 *
 * What a time limit on planning costs and saves, for bench/planning/run:
 * patient operators (planning=2) with timelimit=1 against one without a
 * limit, with planning=1 and planning=0 for reference, on one complex
 * array:
 *
 *   yorick -batch bench/planning/planning.i LIB_DIR SOURCE_DIR OUTPUT.txt
 *          [--quick] [--size N] [--rounds R] [--long-limit L]
 *
 * Each contender plans from an empty store (morv_forget_wisdom before
 * it), on its first call y = op(x); the time-limited planning is made
 * three times, since the plan it reaches depends on how far the planner
 * got.  Every first result is checked against Yorick's fft; a difference
 * above PB_TOL stops the run.  Then the plans run side by side: R rounds
 * in which every contender makes a burst of PB_BURST calls y = op(x),
 * the first contender changing from round to round, so that a change of
 * the machine's load weighs on all alike.
 *
 * Contenders: "limit 1 s #1" to "#3", planning=2 with timelimit=1;
 * "limit L s", planning=2 with the longer timelimit=L (--long-limit L,
 * default 15); "patient", planning=2 without a limit; "measure",
 * planning=1; "estimate", planning=0.
 *
 * Output lines, "kind<TAB>contender<TAB>...":
 *   plan    op.plan_time, wall seconds of the first call, the other
 *           contenders whose plan is the same (FFTW's descriptions equal;
 *           "-" for none)
 *   check   largest difference from fft over the largest modulus of fft
 *   time    median seconds per call over the run, number of calls, and
 *           the least and greatest over rounds of the round's median over
 *           the unlimited patient plan's median in that round
 *   case    N, rounds, burst
 */

_pb_argv = get_argv();
if (numberof(_pb_argv) < 4) {
  error, "usage: planning.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick] [--size N] [--rounds R] [--long-limit L]";
}
plug_dir, _(_pb_argv(2) + "/", plug_dir());
include, _pb_argv(3) + "/morv_fftw3.i", 1;
pb_out = create(_pb_argv(4));
pb_quick = anyof(_pb_argv == "--quick");

func pb_option(name, def)
{
  k = where(_pb_argv == name);
  if (!numberof(k)) return def;
  k = k(1);
  v = structof(def)(0);   /* read as the default's type */
  if (numberof(_pb_argv) <= k || sread(_pb_argv(k + 1), v) != 1 || v < 1) {
    error, "planning.i: " + name + " needs a positive number";
  }
  return v;
}
pb_n = pb_option("--size", (pb_quick ? 256 : 2048));
pb_rounds = pb_option("--rounds", (pb_quick ? 2 : 7));
pb_burst = 3;
pb_tol = 1e-10;
pb_limit = 1.0;
pb_repeats = 3;            /* plannings limited to PB_LIMIT */
/* A limit that leaves FFTW time to finish its measuring stage (planning=1
   alone takes about 8 s on 2048x2048 here, well under 1 s on 256x256). */
pb_long_limit = pb_option("--long-limit", (pb_quick ? 2.0 : 15.0));

func pb_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

func pb_median(x)
{
  x = x(sort(x));
  m = numberof(x);
  return (m % 2) ? x((m + 1)/2) : 0.5*(x(m/2) + x(m/2 + 1));
}

random_seed, 0.271828;
x = random(pb_n, pb_n) - 0.5 + 1i*(random(pb_n, pb_n) - 0.5);
ref = fft(x, 1);
ref_scale = max(abs(ref));

/* The contenders: label, PLANNING, TIMELIMIT (-1 for none). */
pb_labels = pb_plan = pb_limits = [];
for (k = 1; k <= pb_repeats; ++k) {
  grow, pb_labels, swrite(format="limit 1 s #%d", k);
  grow, pb_plan, 2;
  grow, pb_limits, pb_limit;
}
grow, pb_labels, [swrite(format="limit %g s", pb_long_limit), "patient", "measure", "estimate"];
grow, pb_plan, [2, 2, 1, 0];
grow, pb_limits, [pb_long_limit, -1.0, -1.0, -1.0];
pb_count = numberof(pb_labels);
pb_full = where(pb_labels == "patient")(1);   /* the unlimited patient plan */

pb_ops = save();
pb_texts = array(string, pb_count);
pb_ptime = pb_wall = array(0.0, pb_count);
for (c = 1; c <= pb_count; ++c) {
  morv_forget_wisdom;
  tl = pb_limits(c) < 0 ? [] : pb_limits(c);
  op = morv_new(planning=pb_plan(c), timelimit=tl);
  t0 = pb_now();
  y = op(x);
  pb_wall(c) = pb_now() - t0;
  pb_ptime(c) = op.plan_time;
  pb_texts(c) = op.plan;
  e = max(abs(y - ref))/ref_scale;
  write, pb_out, format="check\t%s\t%.3e\n", pb_labels(c), e;
  if (!(e <= pb_tol)) error, "planning.i: " + pb_labels(c) + " differs from fft";
  save, pb_ops, string(0), op;
  y = op = [];
  write, format="planned %s: %.3f s (first call %.3f s)\n", pb_labels(c),
    pb_ptime(c), pb_wall(c);
}
morv_forget_wisdom;
ref = [];

/* Which contenders reached the same plan: FFTW's descriptions equal. */
for (c = 1; c <= pb_count; ++c) {
  same = "";
  for (d = 1; d <= pb_count; ++d) {
    if (d != c && pb_texts(d) == pb_texts(c)) {
      same += (same == "" ? "" : ", ") + pb_labels(d);
    }
  }
  if (same == "") same = "-";
  write, pb_out, format="plan\t%s\t%.6f\t%.6f\t%s\n", pb_labels(c),
    pb_ptime(c), pb_wall(c), same;
}

/* Side by side. */
times = array(0.0, pb_count, pb_rounds*pb_burst);
rmed = array(0.0, pb_count, pb_rounds);
for (r = 1; r <= pb_rounds; ++r) {
  for (j = 0; j < pb_count; ++j) {
    c = (j + r - 1) % pb_count + 1;
    op = pb_ops(noop(c));
    t = array(0.0, pb_burst);
    for (m = 1; m <= pb_burst; ++m) {
      y = [];
      t0 = pb_now();
      y = op(x);
      t(m) = pb_now() - t0;
    }
    y = [];
    times(c, (r - 1)*pb_burst + 1:r*pb_burst) = t;
    rmed(c, r) = pb_median(t);
  }
  write, format="round %d of %d done\n", r, pb_rounds;
}
for (c = 1; c <= pb_count; ++c) {
  q = rmed(c, ) / rmed(pb_full, );
  write, pb_out, format="time\t%s\t%.6f\t%d\t%.4f\t%.4f\n", pb_labels(c),
    pb_median(times(c, )), pb_rounds*pb_burst, min(q), max(q);
}
write, pb_out, format="case\t%d\t%d\t%d\n", pb_n, pb_rounds, pb_burst;
close, pb_out;
quit;
