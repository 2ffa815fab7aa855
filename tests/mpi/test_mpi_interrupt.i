/* Control-C in a distributed run.  SIGINT goes to one rank or to every
 * rank, at several delays, while the ranks run a loop of distributed
 * calls of one kind (in-place complex, function form, a real chain,
 * scatter, gather), a collective planning, or a loop of serial morv_new
 * calls.  Every rank must then leave with the interrupt error (a rank
 * that left a collective call alone would leave the others waiting, a
 * long jump on an MPI library's thread crashes the rank), with its
 * variables whole or transformed as the serial library leaves them, and
 * the next calls must give the right transform: Yorick's fft of the
 * gathered array on rank 0.  A loop's length in calls is chosen from
 * the time of one call, so that the signal always falls inside it.
 */

mi_int = "Keyboard interrupt received (SIGINT)";
tol = 1e-10;

func mi_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

/* Runs CODE in a catch; returns the first error message, "(no error)"
   for none.  With ABSORB, then waits that long under the catch, armed
   again, so that an interrupt which lands just after the first (a
   rank's own signal handled a little after the ranks agreed on
   another's: the kernel hands it to whichever thread runs first) is
   taken there. */
func mi_run(code, absorb)
{
  msg = [];
  waited = 0;
  for (k = 1; k <= 4; ++k) {
    if (catch(-1)) {
      if (is_void(msg)) msg = catch_message;
      continue;
    }
    if (is_void(msg) && !waited) exec, code;
    if (absorb && !waited) {
      waited = 1;
      system, swrite(format="sleep %g", absorb);
    }
    break;
  }
  return is_void(msg) ? "(no error)" : msg;
}

/* On rank 0: whether V (a number) is the same on every rank; 1
   elsewhere.  Collective. */
func mi_same(v)
{
  s1 = mp_handin(double(v));
  s2 = mp_handin(double(v)^2);
  return mp_rank || s2*mp_size == s1^2;
}

/* How many ranks have COND true, on every rank.  Collective. */
func mi_count(cond)
{
  m = mp_handin(long(cond != 0));
  mp_handout, m;
  return m;
}

/* The largest V over the ranks, on every rank.  Collective; it also
   lines the ranks up, to a few milliseconds. */
func mi_max(v)
{
  m = mp_handin(double(v), max);
  mp_handout, m;
  return m;
}

/* Every rank's process id, on every rank. */
f = popen("echo $PPID", 0);
mi_pid = 0;
read, f, mi_pid;
close, f;
mi_pids = array(0, mp_size);
mi_pids(mp_rank + 1) = mi_pid;
mi_pids = mp_handin(mi_pids);
mp_handout, mi_pids;
mi_marker = swrite(format="mi_sent.%d", mi_pids(1));

/* Runs CODE on every rank, SIGINT sent DELAY seconds after its start to
   rank WHO, or with WHO -1 to every rank by one kill command, so that
   they all have it within microseconds; returns the error message.  The
   sender waits until the signal is out.  When a signalled rank completed
   CODE, its signal may have come after it: the rank then waits in a
   catch of its own for the signal's alarm to land, which fails the case
   (the signal missed the call, a fault of the test's timing). */
func mi_interrupted(code, who, delay)
{
  sender = who < 0 ? 0 : who;
  targets = who < 0 ? mi_pids : mi_pids(who + 1);
  mi_max, 0;
  if (mp_rank == sender) {
    remove, mi_marker;
    list = sum(swrite(format=" %d", targets));
    system, swrite(format="(sleep %.2f; kill -INT%s; touch %s) &", delay,
                   list, mi_marker);
  }
  msg = mi_run(code, (who < 0 ? 0.1 : 0));
  late = "(no error)";
  if (mp_rank == sender) {
    /* (not pause, which under mpy may serve messages) */
    late = mi_run("while (!open(mi_marker, \"r\", 1)) system, \"sleep 0.02\";");
    remove, mi_marker;
  }
  if ((who < 0 || mp_rank == who) && msg == "(no error)") {
    t0 = mi_now();
    late = mi_run("while (mi_now() < t0 + 1.3) system, \"sleep 0.05\";");
  }
  t_ok, late == "(no error)", "the signal fell outside the call: " + late;
  return msg;
}

/* A signal that falls between two calls of a round, in the interpreted
   code, interrupts its rank there at once, alone (Yorick's own handling,
   as in any mpy program), and the other ranks wait for it in their next
   call.  The rounds set mi_in around each call (the previous results
   held elsewhere, so that no array is freed with mi_in set): a rank that took the
   interrupt with mi_in 0 makes one more distributed call, of an
   operator of its own, which meets the others' waiting call in the
   first agreement, so that every rank raises an error and the ranks are
   in step again.  Returns 1 (the attempt is lost, and made again) when
   that happened on any rank.  A rank interrupted inside a call never
   counts as such, so a package that let a rank leave a call alone
   still fails (or hangs). */
mi_attempts = 3;
mi_in = 0;
mi_sync_op = morv_mpi_new(dims=[2, 4, 4*mp_size]);
mi_sync_slab = morv_mpi_array(mi_sync_op, 1);
func mi_lost(msg, what)
{
  extern mi_in, mi_sync_op, mi_sync_slab;
  gap = msg != "(no error)" && !mi_in;
  if (gap) mi_run, "mi_sync_op, mi_sync_slab;";
  mi_in = 0;
  lost = mi_count(gap);
  if (lost && !mp_rank) {
    write, format="%s: a signal fell between two calls (%s), made again\n",
      what, msg;
  }
  return lost;
}

/* Checks that every rank got the interrupt error. */
func mi_all_interrupted(msg, what)
{
  t_ok, msg == mi_int, what + ": got \"" + msg + "\"";
  n = mi_count(msg == mi_int);
  if (!mp_rank) {
    t_ok, n == mp_size, swrite(format="%s: %d of %d ranks interrupted",
                               what, n, mp_size);
  }
}

/* The number of calls made since N0 (the operator's count), which must
   be the same on every rank; rank 0's count, on every rank. */
func mi_calls(op, n0, what)
{
  k = op.nevals - n0;
  same = mi_same(k);
  if (!mp_rank) t_ok, same, what + ": the ranks made different numbers of calls";
  mp_handout, k;
  return k;
}

/* Checks on rank 0 that the slabs S of OP gather into WANT. */
func mi_check_slabs(op, s, want, what)
{
  g = morv_mpi_gather(op, s);
  if (!mp_rank) {
    d = max(abs(g - want))/max(abs(want));
    t_ok, d < tol, swrite(format="%s: relative difference %g", what, d);
  }
}

/* A round's time on the slowest rank, the ranks lined up first. */
func mi_time(code)
{
  mi_max, 0;
  t0 = mi_now();
  exec, code;
  return mi_max(mi_now() - t0);
}

func mi_who_name(who)
{
  if (who < 0) return "every rank";
  return swrite(format="rank %d", who);
}

/* The cases: who gets the signal (-1 every rank, else a rank) and when.
   The last rank and rank 0 (which holds the whole arrays) take turns. */
last = mp_size - 1;
mi_targets = [[-1, 0.15], [last, 0.4], [0, 0.15], [-1, 0.6]];
mi_ntargets = dimsof(mi_targets)(3);

/* Runs rounds of ROUND for every target, after SETUP, and hands the
   message to CHECK(msg, what) each time.  There are enough rounds for
   twice MARGIN seconds beyond the signal, by the time of a round on the
   slowest rank (the second of two, the first may allocate); an
   interrupt ends them early.  SOLO: the calls are not collective.  (No collective call of the interpreted
   code may come between the rounds: a rank may take the interrupt
   there, alone.  exec runs code as a function's body: the names it sets
   are declared.) */
mi_names = "extern s, z, h, r, p, g, a, n0, mi_in, zo, ho, ro, po, go; ";
func mi_cases(name, setup, round, margin, check, solo=)
{
  exec, mi_names + setup;
  mi_time, mi_names + round;
  t = mi_time(mi_names + round);
  for (c = 1; c <= mi_ntargets; ++c) {
    who = long(mi_targets(1, c));
    delay = mi_targets(2, c);
    what = swrite(format="%s, SIGINT to %s after %.2f s", name,
                  mi_who_name(who), delay);
    reps = long(ceil(2.0*(delay + margin)/max(t, 1e-3))) + 2;
    /* Calls that are not collective: one round where no signal comes. */
    if (solo && who >= 0 && mp_rank != who) reps = 1;
    code = mi_names + swrite(format="for (i = 1; i <= %d; ++i) { %s }",
                             reps, round);
    for (attempt = 1; attempt <= mi_attempts; ++attempt) {
      exec, mi_names + setup;
      if (!mp_rank) write, format="%s: %d rounds of %.3f s\n", what, reps, t;
      mi_in = 0;
      msg = mi_interrupted(code, who, delay);
      if (solo || !mi_lost(msg, what)) break;
    }
    check, msg, what;
  }
  return t;
}

/* ---- the data: a complex cube, its transform on rank 0 ---- */

n = 192;
d = [3, n, n, n];
cop = morv_mpi_new(dims=d);
if (!mp_rank) {
  random_seed, 0.375;
  x = random(d) - 0.5 + 1i*(random(d) - 0.5);
  wantf = fft(x, 1);
} else {
  x = wantf = [];
}
x0 = morv_mpi_scatter(cop, x);

/* ---- in-place complex calls: op, s forward, then op, s, 2 back ---- */

func mi_inplace_check(msg, what)
{
  extern s, n0;
  mi_all_interrupted, msg, what;
  k = mi_calls(cop, n0, what);
  /* The interrupted call wrote into s and is counted: s holds the input
     after an even number of calls, its transform after an odd one. */
  mi_check_slabs, cop, s, (k % 2 ? wantf : x), what + ", s after the interrupt";
  mi_check_slabs, cop, cop(x0), wantf, what + ", the next call";
}
s = x0 + 0;
cop, s, 2;
mi_cases, "op, s", "s = x0 + 0; n0 = cop.nevals;",
  "mi_in = 1; cop, s; mi_in = 0; mi_in = 1; cop, s, 2; mi_in = 0;",
  1.0, mi_inplace_check;

/* ---- the function form: z = op(x0) ---- */

func mi_function_check(msg, what)
{
  extern z, n0;
  mi_all_interrupted, msg, what;
  k = mi_calls(cop, n0, what);
  /* The interrupted call is not counted and assigns nothing: z holds
     the last completed call's result, nil when none completed. */
  t_ok, is_void(z) == (k == 0), what + ": z after the interrupt";
  if (k) mi_check_slabs, cop, z, wantf, what + ", z after the interrupt";
  mi_check_slabs, cop, x0, x, what + ", the argument";
  mi_check_slabs, cop, cop(x0), wantf, what + ", the next call";
}
mi_cases, "z = op(s)", "z = []; n0 = cop.nevals;",
  "zo = z; mi_in = 1; z = cop(x0); mi_in = 0;",
  1.0, mi_function_check;
s = z = zo = [];

/* ---- a real chain: h = op(r); r = op(h, 2), and op, r; op, r, 2 ---- */

dr = [3, 2*n, n, n];
rop = morv_mpi_new(dims=dr, real=1);
if (!mp_rank) {
  xr = random(dr) - 0.5;
  wanth = dft_first_rows(fft(xr + 0i, 1), rop.zdims(2));
} else {
  xr = wanth = [];
}
r0 = morv_mpi_scatter(rop, xr);

func mi_chain_check(msg, what)
{
  extern r, h, n0;
  mi_all_interrupted, msg, what;
  k = mi_calls(rop, n0, what);
  /* No assignment of the interrupted call: r is the input again after
     every round, h the half spectrum once a call has completed. */
  mi_check_slabs, rop, r, xr, what + ", r after the interrupt";
  t_ok, is_void(h) == (k == 0), what + ": h after the interrupt";
  if (k) mi_check_slabs, rop, h, wanth, what + ", h after the interrupt";
  mi_check_slabs, rop, rop(r0), wanth, what + ", the next call";
}
r = r0 + 0;
mi_cases, "h = op(r); r = op(h, 2)", "r = r0 + 0; h = []; n0 = rop.nevals;",
  "ho = h; mi_in = 1; h = rop(r); mi_in = 0; ro = r; mi_in = 1; r = rop(h, 2); mi_in = 0;",
  1.0, mi_chain_check;

func mi_rsub_check(msg, what)
{
  extern r, n0;
  mi_all_interrupted, msg, what;
  k = mi_calls(rop, n0, what);
  /* Every call, the interrupted one too, replaces r: the half spectrum
     after an odd number of calls, the input after an even one. */
  mi_check_slabs, rop, r, (k % 2 ? wanth : xr), what + ", r after the interrupt";
  mi_check_slabs, rop, rop(r0), wanth, what + ", the next call";
}
mi_cases, "op, r; op, r, 2 (real)", "r = r0 + 0; n0 = rop.nevals;",
  "mi_in = 1; rop, r; mi_in = 0; mi_in = 1; rop, r, 2; mi_in = 0;", 1.0, mi_rsub_check;
r = h = r0 = ho = ro = [];

/* ---- scatter and gather of the cube ---- */

func mi_scatter_check(msg, what)
{
  extern p;
  mi_all_interrupted, msg, what;
  /* p is nil where no scatter completed, else this rank's slab. */
  n = mi_count(!is_void(p));
  if (!mp_rank) t_ok, n == 0 || n == mp_size, what + ": p on some ranks only";
  if (n > 0) mi_check_slabs, cop, p, x, what + ", p after the interrupt";
  mi_check_slabs, cop, morv_mpi_scatter(cop, x), x, what + ", the next scatter";
}
mi_cases, "p = morv_mpi_scatter(op, x)", "p = [];",
  "po = p; mi_in = 1; p = morv_mpi_scatter(cop, x); mi_in = 0;",
  1.0, mi_scatter_check;
p = po = [];

func mi_gather_check(msg, what)
{
  extern g;
  mi_all_interrupted, msg, what;
  /* g is nil until a gather completes, then the cube on rank 0. */
  if (!mp_rank && !is_void(g)) {
    t_ok, allof(g == x), what + ": g after the interrupt";
  }
  mi_check_slabs, cop, x0, x, what + ", the next gather";
}
mi_cases, "g = morv_mpi_gather(op, s)", "g = [];",
  "go = g; mi_in = 1; g = morv_mpi_gather(cop, x0); mi_in = 0;",
  1.0, mi_gather_check;
g = go = [];
cop = rop = x0 = [];

/* ---- a collective planning ---- */

/* The first shape whose planning at planning=2 takes 1.2 s or more on
   the slowest rank (the last one else), with FFTW's wisdom forgotten
   before. */
mi_plan_shapes = [[3, 64, 64, 64], [3, 96, 96, 64], [3, 128, 128, 64]];
for (c = 1; c <= dimsof(mi_plan_shapes)(3); ++c) {
  dp = mi_plan_shapes(, c);
  morv_forget_wisdom;
  pop = morv_mpi_new(dims=dp, planning=2);
  ps = morv_mpi_array(pop, 1);
  tp = mi_time("pop, ps;");
  if (!mp_rank) write, format="planning=2 of %s: %.2f s\n", pr1(dp), tp;
  if (tp >= 1.2) break;
}
if (!mp_rank) {
  xp = random(dp) - 0.5 + 1i*(random(dp) - 0.5);
  wantp = fft(xp, 1);
} else {
  xp = wantp = [];
}
func mi_planning_check(msg, what)
{
  extern pop, ps;
  mi_all_interrupted, msg, what;
  /* The planning completes on every rank, then every rank gives up the
     call: the slab is unchanged and the call not counted. */
  t_ok, pop.nevals == 0, what + ": op.nevals after the interrupt";
  mi_check_slabs, pop, ps, xp, what + ", s after the interrupt";
  pop, ps;
  mi_check_slabs, pop, ps, wantp, what + ", the next call";
}
/* Two cases (each plans for seconds): every rank, and one. */
for (c = 1; c <= 2; ++c) {
  who = long(mi_targets(1, c));
  delay = mi_targets(2, c);
  what = swrite(format="planning=2 of %s, SIGINT to %s after %.2f s", pr1(dp),
                mi_who_name(who), delay);
  morv_forget_wisdom;
  pop = morv_mpi_new(dims=dp, planning=2);
  ps = morv_mpi_scatter(pop, xp);
  if (!mp_rank) write, format="%s: planning for %.2f s\n", what, tp;
  msg = mi_interrupted("pop, ps;", who, delay);
  mi_planning_check, msg, what;
}
pop = ps = xp = wantp = [];

/* ---- a serial operator's calls on every rank under mpy ---- */

/* Not collective: a signalled rank is interrupted when the alarm falls,
   one second after the signal, and the others complete their loop. */
ds = [3, n, n, n];
sop = morv_new(dims=ds);
random_seed, 0.5 + 0.01*mp_rank;
xs = random(ds) - 0.5 + 1i*(random(ds) - 0.5);
wants = fft(xs, 1);
func mi_serial_check(msg, what)
{
  extern a, n0, who;
  signalled = who < 0 || mp_rank == who;
  want = signalled ? mi_int : "(no error)";
  t_ok, msg == want, swrite(format="%s: rank %d got \"%s\", want \"%s\"",
                            what, mp_rank, msg, want);
  k = sop.nevals - n0;
  /* Each call, the interrupted one too, wrote into a. */
  w = k % 2 ? wants : xs;
  dd = max(abs(a - w))/max(abs(w));
  t_ok, dd < tol, swrite(format="%s: a after %d calls, relative difference %g",
                         what, k, dd);
  dd = max(abs(sop(xs) - wants))/max(abs(wants));
  t_ok, dd < tol, swrite(format="%s: the next call, relative difference %g",
                         what, dd);
}
a = xs + 0;
t = mi_time("sop, a; sop, a, 2;");
mi_cases, "serial op, a; op, a, 2", "a = xs + 0; n0 = sop.nevals;",
  "sop, a; sop, a, 2;", 1.2 + t, mi_serial_check, solo=1;
sop = xs = wants = a = [];
x = wantf = xr = wanth = [];
