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
                p(1), p(2), p(3), p(4), (p(5) ? "op, x" : "op(x)"), p(6),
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

rl_rmtree, ml_dir;
