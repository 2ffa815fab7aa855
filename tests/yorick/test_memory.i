/* Memory exhaustion.  FFTW's own allocator aborts the process when it
 * fails, so the operator checks, before planning and before a large
 * transform, that FFTW's peak memory can be had.  Each case runs one
 * call of a large operator in a child Yorick process (memlimit_child.i)
 * under a sweep of address-space limits (ulimit -v) from just above the
 * child's size with its input made to well above what the call needs.
 * At every limit the child must survive; a call either completes with
 * the right result, counted once, or fails with an allocation error,
 * its input intact and nevals unchanged.  Somewhere in each sweep FFTW's
 * planning must be refused with the documented message, and at the top
 * of it the call must complete: the sweep spans what the call needs
 * (workspace W, planning scratch 2W, planner peak, result W) in steps
 * finer than the planner's peak alone.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;

ml_dir = rl_tempdir("memlimit");
ml_child = t_source_dir + "tests/yorick/memlimit_child.i";
ml_allowed = ["failed to allocate FFTW workspace",
              "failed to allocate FFTW plan for forward transform",
              "failed to allocate FFTW plan for backward transform"];

/* real align planning job form n1 n2 (n2 0: rank 1) */
ml_cases = [[0, 0, 0, 0, 0, 2^21, 0],
            [0, 1, 0, 3, 1, 2^21, 0],
            [0, 0, 1, 1, 0, 512, 1024],
            [1, 0, 1, 0, 0, 512, 512],
            [1, 1, 1, 0, 1, 1024, 256],
            [1, 1, 1, 3, 0, 2^16, 0],
            [1, 0, 0, 2, 0, 2^21, 0],
            [1, 1, 1, 1, 0, 2048, 512],
            [0, 0, 0, 0, 0, 100003, 0],
            [1, 1, 0, 0, 0, 100003, 16]];
ml_steps = 16;

func ml_cmd(out, mode, c, limit)
{
  p = ml_cases(, c);
  args = swrite(format="%d %d %d %d %d %d", p(1), p(2), p(3), p(4), p(5), p(6));
  if (p(7)) args += swrite(format=" %d", p(7));
  cmd = swrite(format="\"%syorick\" -batch \"%s\" \"%s\" \"%s\" \"%s\" %s %s",
               Y_LAUNCH, ml_child, t_build_dir, t_source_dir, out, mode, args);
  if (limit) cmd = swrite(format="ulimit -v %d && ", limit) + cmd;
  return "(" + cmd + " > \"" + out + ".log\" 2>&1; echo $? > \"" + out + ".rc\")";
}

func ml_what(c)
{
  p = ml_cases(, c);
  return swrite(format="real=%d align=%d planning=%d job=%d %s dims=[%d%s]",
                p(1), p(2), p(3), p(4),
                ["op(x)", "op, x", "op(x + 0)"](p(5) + 1), p(6),
                (p(7) ? swrite(format=",%d", p(7)) : ""));
}

ncase = dimsof(ml_cases)(3);
/* The child's size with its input made, without a limit. */
cmd = "";
for (c = 1; c <= ncase; ++c) cmd += ml_cmd(swrite(format="%sm%d", ml_dir, c), "measure", c, 0) + " & ";
system, cmd + "wait";
ml_base = array(0, ncase);
for (c = 1; c <= ncase; ++c) {
  s = rl_read_text(swrite(format="%sm%d", ml_dir, c));
  if (!is_void(s)) sread, s, ml_base(c);
  t_ok, ml_base(c) > 0, ml_what(c) + ": child measured its size";
}

/* The sweeps: all children of one case run at once. */
for (c = 1; c <= ncase; ++c) {
  if (ml_base(c) <= 0) continue;
  p = ml_cases(, c);
  /* workspace bytes, and lengths with a prime factor above 64 (which
     FFTW's planner needs most memory for) */
  w = 16*p(6)*max(p(7), 1);
  rough = 0;
  for (i = 6; i <= 7; ++i) {
    r = p(i);
    for (f = 2; f <= 64 && r > 1; ++f) while (r % f == 0) r /= f;
    if (r > 1) rough += p(i);
  }
  span = (6*w + 128*rough + 40*2^20)/1024;        /* kB */
  limits = ml_base(c) + 4096 + span*indgen(0:ml_steps-1)/(ml_steps - 1);
  cmd = "";
  for (s = 0; s < ml_steps; ++s) {
    cmd += ml_cmd(swrite(format="%sr%d_%d", ml_dir, c, s), "run", c,
                  limits(s+1)) + " & ";
  }
  system, cmd + "wait";
  nplan = nok = 0;
  bad = "";
  for (s = 0; s < ml_steps; ++s) {
    out = swrite(format="%sr%d_%d", ml_dir, c, s);
    limit = limits(s+1);
    rc = rl_read_text(out + ".rc");
    line = rl_read_text(out);
    if (rc != "0" || is_void(line) || line == "") {
      log = rl_read_text(out + ".log");
      bad = swrite(format="limit %d kB: child died (exit %s): %s", limit,
                   (is_void(rc) ? "?" : rc), (is_void(log) ? "" : log));
      break;
    }
    status = msg = string(0);
    dn = intact = check = 0;
    sread, line, status, dn, intact, check;
    if (status == "ok") {
      if (dn != 1 || !check) {
        bad = swrite(format="limit %d kB: completed with nevals +%d, result %s",
                     limit, dn, (check ? "right" : "wrong"));
        break;
      }
      ++nok;
    } else {
      msg = strpart(line, strfind(" ", line, n=4)(0,0)+1:);
      if (dn != 0 || !intact ||
          (noneof(msg == ml_allowed) &&
           strpart(msg, 1:28) != "memory manager failed to all")) {
        bad = swrite(format="limit %d kB: failed with \"%s\", nevals +%d, input %s",
                     limit, msg, dn, (intact ? "intact" : "changed"));
        break;
      }
      if (msg == ml_allowed(2) || msg == ml_allowed(3)) ++nplan;
    }
  }
  t_ok, bad == "", ml_what(c) + ": " + bad;
  t_ok, nplan > 0 && nok > 0 && status == "ok",
    ml_what(c) + swrite(format=": %d planning refusals and %d completed calls in the sweep, the last completed",
                        nplan, nok);
}
/* A transform whose plan is made while memory runs short afterwards:
   the child makes one call, takes all the memory its limit leaves, gives
   back K MB and calls again.  The aligned complex subroutine form
   allocates nothing of its own, so FFTW's transform buffers (32 MB for
   this prime length) are the first allocation; they must be refused with
   the documented message, not abort. */
ml_cases = [[0, 1, 0, 0, 1, 1000003, 0]];
ml_refill = [0, 4, 16, 64, 1000];
c = 1;
cmd = ml_cmd(ml_dir + "rm", "measure", c, 0);
system, cmd;
base = 0;
s = rl_read_text(ml_dir + "rm");
if (!is_void(s)) sread, s, base;
limit = base + (3*16*1000003 + 2*128*1000003 + 64*2^20)/1024;
cmd = "";
for (k = 1; k <= numberof(ml_refill); ++k) {
  cmd += ml_cmd(swrite(format="%srf%d", ml_dir, k),
                swrite(format="refill%d", ml_refill(k)), c, limit) + " & ";
}
system, cmd + "wait";
nws = nok = 0;
for (k = 1; k <= numberof(ml_refill); ++k) {
  out = swrite(format="%srf%d", ml_dir, k);
  rc = rl_read_text(out + ".rc");
  line = rl_read_text(out);
  what = swrite(format="%s, %d MB left after the plan", ml_what(c), ml_refill(k));
  if (rc != "0" || is_void(line) || line == "") {
    log = rl_read_text(out + ".log");
    t_ok, 0, what + ": child died (exit " + (is_void(rc) ? "?" : rc) + "): " +
      (is_void(log) ? "" : log);
    continue;
  }
  status = string(0);
  dn = intact = check = 0;
  sread, line, status, dn, intact, check;
  if (status == "ok") {
    ++nok;
    t_ok, dn == 1, what + ": completed and counted";
  } else {
    msg = strpart(line, strfind(" ", line, n=4)(0,0)+1:);
    if (msg == ml_allowed(1)) ++nws;
    t_ok, status == "error" && dn == 0 && intact && msg == ml_allowed(1),
      what + ": " + line;
  }
}
t_ok, nws > 0 && nok > 0,
  swrite(format="%s: %d transforms refused, %d completed as memory was given back",
         ml_what(c), nws, nok);

/* No window between the check and FFTW's own buffers: after one call
   in the function form has made a plan, the child leaves exactly B kB of address space free
   and calls again.  Below the result's size the result cannot be made;
   somewhat above it the call completes.  Between the two, FFTW's buffers
   (allocated while it transforms, after the result exists) must be
   refused with the documented message: a bisection on B down to 16 kB
   finds any band of B in which the process dies, as such bands were
   about 250 kB wide.  One case for each path a call can take. */
ml_cases = [[0, 0, 0, 0, 0, 2048, 2048],     /* converted into the result */
            [0, 0, 0, 3, 1, 2048, 2048],     /* in the variable's storage */
            [0, 0, 0, 0, 2, 2048, 2048],     /* in a temporary's storage */
            [0, 1, 0, 1, 0, 2048, 2048],     /* in the workspace */
            [1, 0, 0, 0, 0, 2048, 2048],     /* converted into the workspace */
            [1, 0, 0, 0, 2, 2048, 2048],     /* FFTW reads a temporary */
            [1, 0, 0, 1, 1, 2048, 2048],     /* FFTW reads the variable */
            [1, 0, 0, 2, 0, 2048, 2048],
            [1, 1, 0, 0, 0, 2048, 2048],
            [1, 1, 0, 1, 0, 2048, 2048],
            [0, 0, 0, 0, 0, 2^24, 0],
            [1, 0, 0, 3, 0, 2^24, 0]];
ncase = dimsof(ml_cases)(3);
cmd = "";
for (c = 1; c <= ncase; ++c) cmd += ml_cmd(swrite(format="%sbm%d", ml_dir, c), "measure", c, 0) + " & ";
system, cmd + "wait";
ml_base = array(0, ncase);
for (c = 1; c <= ncase; ++c) {
  s = rl_read_text(swrite(format="%sbm%d", ml_dir, c));
  if (!is_void(s)) sread, s, ml_base(c);
}
w = 16*ml_cases(6, )*max(ml_cases(7, ), 1);           /* bytes */
limits = ml_base + (3*w + 64*2^20)/1024;             /* kB */
lo = array(1024, ncase);                             /* B that fails */
hi = (2*w + 32*2^20)/1024;                           /* B that completes */
bad = array(string, ncase);
done = (ml_base <= 0);
for (c = 1; c <= ncase; ++c) {
  if (done(c)) bad(c) = "child could not measure its size";
}

/* The outcome of probe OUT: 1 completed and right, 0 refused with every
   name intact; else sets bad(c) and returns -1. */
func ml_probe(out, c, b)
{
  extern bad;
  rc = rl_read_text(out + ".rc");
  line = rl_read_text(out);
  where_ = swrite(format="%d kB free", b);
  if (rc != "0" || is_void(line) || line == "") {
    log = rl_read_text(out + ".log");
    bad(c) = swrite(format="%s: child died (exit %s): %s", where_,
                    (is_void(rc) ? "?" : rc), (is_void(log) ? "" : log));
    return -1;
  }
  status = msg = string(0);
  dn = intact = check = 0;
  sread, line, status, dn, intact, check;
  if (status == "ok") {
    if (dn == 1 && check) return 1;
    bad(c) = where_ + ": completed wrongly: " + line;
    return -1;
  }
  msg = strpart(line, strfind(" ", line, n=4)(0,0)+1:);
  if (status == "error" && dn == 0 && intact &&
      (anyof(msg == ml_allowed) ||
       strpart(msg, 1:28) == "memory manager failed to all")) return 0;
  bad(c) = where_ + ": " + line;
  return -1;
}

/* Both ends first, then halving, all cases at once. */
for (step = 0; anyof(!done); ++step) {
  b = (step == 0 ? lo : (step == 1 ? hi : (lo + hi)/2));
  cmd = "";
  for (c = 1; c <= ncase; ++c) {
    if (done(c)) continue;
    cmd += ml_cmd(swrite(format="%sb%d_%d", ml_dir, c, step),
                  swrite(format="budget%d", b(c)), c, limits(c)) + " & ";
  }
  system, cmd + "wait";
  for (c = 1; c <= ncase; ++c) {
    if (done(c)) continue;
    r = ml_probe(swrite(format="%sb%d_%d", ml_dir, c, step), c, b(c));
    if (r < 0 || (step == 0 && r != 0) || (step == 1 && r != 1)) {
      if (r >= 0) bad(c) = swrite(format="%d kB free: %s", b(c),
                                  (r ? "completed" : "refused"));
      done(c) = 1;
    } else if (step >= 2) {
      if (r) hi(c) = b(c);
      else lo(c) = b(c);
    }
    if (step >= 2 && hi(c) - lo(c) <= 16) done(c) = 1;
  }
}
for (c = 1; c <= ncase; ++c) {
  t_ok, !bad(c),
    ml_what(c) + ": with B kB free after planning: " + bad(c);
}

rl_rmtree, ml_dir;
