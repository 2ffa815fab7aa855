/*
 * bench.i --
 *
 * Times the evaluation paths of morv_fftw3 operators in one interpreter,
 * beside FFTW alone (the limit program) and Yorick's own fft, and writes
 * a markdown report.
 *
 *   yorick -batch bench/bench.i BUILD_DIR SOURCE_DIR LIMIT_PROGRAM \
 *          OUTPUT.md WORK_DIR [--quick]
 *
 * For every case and every operator (align 0 and 1, planning 0 and 1) the
 * first call, which plans, is timed on its own; every other time is the
 * median of many calls on an operator that has its plans.  Each job is
 * timed one call at a time, its fixture (a fresh copy of the input)
 * outside the timed region; calls too short for the timer's microsecond
 * resolution are timed in batches, from which a batch of the fixture
 * alone is subtracted.
 *
 * A temporary argument is made with unref: x2 = x copies the input (not
 * timed), op(unref(x2)) hands that copy to the operator as an expression
 * that may be overwritten, without a further pass over the data.  The
 * variable of a subroutine call, op, x2, of a complex operator is refilled
 * between calls in its own storage: a fresh copy there would change how
 * the C library reuses freed memory, and make the next result array fault
 * in new pages, which a plain loop of op, x never does.
 *
 * Every case starts from empty wisdom and plans its FFTW_ESTIMATE
 * operators first: FFTW_ESTIMATE also follows wisdom, so earlier measured
 * plans would change what it picks.  After planning, the interpreter saves
 * FFTW's wisdom and runs the limit program on the same shapes with it, in
 * the same order, so that both time the same plans, close together in
 * time.
 */

_b_argv = get_argv();
if (numberof(_b_argv) < 6) {
  error, "usage: bench.i BUILD_DIR SOURCE_DIR LIMIT_PROGRAM OUTPUT.md WORK_DIR [--quick]";
}
b_build_dir = _b_argv(2) + "/";
b_source_dir = _b_argv(3) + "/";
b_limit = _b_argv(4);
b_output = _b_argv(5);
b_work = _b_argv(6) + "/";
b_quick = anyof(_b_argv == "--quick");
plug_dir, _(b_build_dir, plug_dir());
include, b_source_dir + "morv_fftw3.i", 1;

/* Seconds spent on the calls of one job (at least b_min_reps calls, 3 for
   calls over 0.1 s), and the shortest run of calls timed as one sample. */
if (b_quick) {
  b_budget = 0.01;
  b_limit_budget = 0.005;
  b_min_reps = 3;
} else {
  b_budget = 0.1;
  b_limit_budget = 0.06;
  b_min_reps = 5;
}
b_max_reps = 201;
b_batch_seconds = 2e-4;

/* Cases: name, operator kind ("c" complex, "r" real), dimension list. */
b_cases = save();
func b_case(name, kind, dims)
{
  save, b_cases, string(0), save(name=name, kind=kind, dims=dims);
}
if (b_quick) {
  b_case, "c 8", "c", [1,8];
  b_case, "r 8x8", "r", [2,8,8];
  b_case, "c 1024", "c", [1,1024];
  b_case, "r 30x20", "r", [2,30,20];
} else {
  b_case, "c 1024", "c", [1,1024];
  b_case, "c 65536", "c", [1,65536];
  b_case, "c 2^20", "c", [1,1048576];
  b_case, "c 1000", "c", [1,1000];
  b_case, "r 65536", "r", [1,65536];
  b_case, "r 2^20", "r", [1,1048576];
  b_case, "c 512x512", "c", [2,512,512];
  b_case, "r 512x512", "r", [2,512,512];
  b_case, "c 2048x2048", "c", [2,2048,2048];
  b_case, "r 2048x2048", "r", [2,2048,2048];
  b_case, "c 128^3", "c", [3,128,128,128];
  b_case, "c 8", "c", [1,8];
  b_case, "r 8", "r", [1,8];
  b_case, "c 8x8", "c", [2,8,8];
  b_case, "r 8x8", "r", [2,8,8];
}

/* Jobs timed on every operator: label, form, input ("x" real-space,
   "z" frequency side), job argument, direction for the limit. */
b_job_label = ["op(x)", "op(tmp)", "op, x", "op(z, 1)", "op(z, 2)",
               "op(tmp, 3)"];
b_job_form = ["var", "tmp", "sub", "var", "var", "tmp"];
b_job_input = ["x", "x", "x", "z", "z", "x"];
b_job_arg = [-1, -1, -1, 1, 2, 3];    /* -1: no job argument */
b_job_forward = [1, 1, 1, 0, 0, 1];
b_njobs = numberof(b_job_label);

/* ---- timing loops ----------------------------------------------------- */

/* The timed statements, one timing function each.  FIX is run before
   every call and not timed; BASE is what a batch of calls is corrected
   by (the fixture and whatever the statement shares with it). */
func _b_make(name, fix, stmt, base)
{
  /* Yorick has no empty statement: a missing part is left out. */
  if (strlen(fix)) fix += "; ";
  if (strlen(base)) base += ";";
  code = [
    "func " + name + "(op, x, xc, ws, job, reps, k)",
    "{",
    "  t = array(0.0, reps);",
    "  e0 = e1 = e2 = e3 = array(0.0, 3);",
    "  if (k <= 1) {",
    "    for (i = 1; i <= reps; ++i) {",
    "      " + fix,
    "      timer, e0; " + stmt + "; timer, e1;",
    "      t(i) = e1(3) - e0(3);",
    "    }",
    "  } else {",
    "    for (i = 1; i <= reps; ++i) {",
    "      timer, e0;",
    "      for (j = 1; j <= k; ++j) { " + fix + stmt + "; }",
    "      timer, e1;",
    "      timer, e2;",
    "      for (j = 1; j <= k; ++j) { " + fix + base + " }",
    "      timer, e3;",
    "      t(i) = ((e1(3) - e0(3)) - (e3(3) - e2(3)))/k;",
    "    }",
    "  }",
    "  return t;",
    "}"];
  include, code, 1;
}
/* Gives DST the values of SRC, in DST's own storage when it has SRC's
   type and size (so that refilling the variable of a subroutine call
   allocates nothing), else as a copy. */
func _b_refill(&dst, src)
{
  if (typeof(dst) == typeof(src) && numberof(dst) == numberof(src)) {
    dst(..) = src;
  } else {
    dst = src;
  }
}

_b_make, "_b_var", "", "y = op(x)", "";
_b_make, "_b_var_job", "", "y = op(x, job)", "";
_b_make, "_b_tmp", "x2 = x", "y = op(unref(x2))", "y = unref(x2)";
_b_make, "_b_tmp_job", "x2 = x", "y = op(unref(x2), job)", "y = unref(x2)";
_b_make, "_b_sub", "_b_refill, x2, x", "op, x2", "";
/* A real operator turns the variable complex: refill it by a copy, in the
   batch correction too. */
_b_make, "_b_sub_copy", "x2 = x", "op, x2", "";
_b_make, "_b_fft", "", "y = fft(x, 1)", "";
_b_make, "_b_fft_ws", "", "y = fft(x, 1, setup=ws)", "";
_b_make, "_b_fft_inplace", "_b_refill, x2, xc", "fft_inplace, x2, 1, setup=ws",
  "";

/* Timer overhead of one timed call, subtracted from single-call times. */
func b_timer_cost(void)
{
  e0 = e1 = array(0.0, 3);
  t = array(0.0, 2001);
  for (i = 1; i <= numberof(t); ++i) {
    timer, e0; timer, e1;
    t(i) = e1(3) - e0(3);
  }
  return median(t);
}
b_timer_overhead = b_timer_cost();

/* Median time of one call of timing function F, warmed up once.  The
   warm-up call decides between single calls and batches. */
func b_time(f, op, x, xc, ws, job)
{
  t = f(op, x, xc, ws, job, 1, 1)(1);
  k = 1;
  if (t < b_batch_seconds) k = long(b_batch_seconds/max(t, 1e-8)) + 1;
  reps = long(b_budget/(k*max(t, 1e-8)));
  reps = min(max(reps, (t > 0.1 ? min(3, b_min_reps) : b_min_reps)),
             b_max_reps);
  t = median(f(op, x, xc, ws, job, reps, k));
  if (k == 1) t -= b_timer_overhead;
  return max(t, 0.0);
}

/* Time of one call, planning included. */
func b_first(op, x, job)
{
  e0 = e1 = array(0.0, 3);
  timer, e0;
  if (job < 0) y = op(x); else y = op(x, job);
  timer, e1;
  return e1(3) - e0(3);
}

/* ---- the limit program ------------------------------------------------ */

func b_run_limit(ids, kinds, planning, align, dims, wisdom)
/* Runs the limit program on the listed shapes; returns an array of
   [exec, copy_in, alloc, copy_out, scale, zero] per id, and sets
   the extern b_fftw_version. */
{
  extern b_fftw_version;
  cases = b_work + "limit_cases.txt";
  res = b_work + "limit_out.txt";
  f = create(cases);
  d = swrite(format=" %d", dims(2:));
  for (i = 1; i <= numberof(ids); ++i) {
    write, f, format="%s %s %d %d%s\n", ids(i), kinds(i), planning(i),
      align(i), d(sum:1:0);
  }
  close, f;
  if (open(res, "r", 1)) remove, res;
  system, swrite(format="%s --budget %g --wisdom %s %s > %s", b_limit,
                 b_limit_budget, wisdom, cases, res);
  f = open(res, "r", 1);
  if (!f) error, "the limit program wrote nothing";
  lines = rdline(f, 1000);
  close, f;
  lines = lines(where(lines != string(0)));
  if (numberof(lines) != numberof(ids) + 1 ||
      strpart(lines(1), 1:13) != "fftw_version ") {
    error, "unexpected output of the limit program";
  }
  b_fftw_version = strpart(lines(1), 14:0);
  out = array(0.0, 6, numberof(ids));
  for (i = 1; i <= numberof(ids); ++i) {
    id = v = string(0);
    vals = array(0.0, 6);
    if (sread(lines(i + 1), format="%s", id) != 1 || id != ids(i)) {
      error, "limit program output out of order";
    }
    tail = strpart(lines(i + 1), strlen(id) + 1:0);
    if (sread(tail, vals) != 6) error, "bad line from the limit program";
    out(, i) = vals;
  }
  return out;
}

/* ---- one case --------------------------------------------------------- */

/* Results, one entry per case, filled by b_run_case. */
b_results = save();

func b_run_case(c)
{
  dims = c.dims;
  real = (c.kind == "r");
  random_seed, 0.5;
  if (real) {
    x = random(dims) - 0.5;
  } else {
    x = (random(dims) - 0.5) + 1i*(random(dims) - 0.5);
  }
  n = numberof(x);
  xc = complex(x);
  ws = fft_setup(dims);

  /* Operators: align 0 and 1, planning 0 and 1; plan both directions. */
  morv_forget_wisdom;
  aligns = [0, 1, 0, 1];
  plannings = [0, 0, 1, 1];
  ops = save();
  first = array(0.0, 2, 4);
  z = [];
  for (i = 1; i <= 4; ++i) {
    op = morv_new(real=real, align=aligns(i), planning=plannings(i));
    first(1, i) = b_first(op, x, -1);
    if (is_void(z)) z = op(x);
    first(2, i) = b_first(op, z, 1);
    save, ops, string(0), op;
  }
  wisdom = b_work + "wisdom.dat";
  morv_export_wisdom, wisdom;

  /* FFTW alone, on the same shapes and flags. */
  ids = kinds = [];
  pl = al = [];
  for (i = 1; i <= 4; ++i) {
    for (fwd = 1; fwd >= 0; --fwd) {
      grow, ids, swrite(format="a%dp%d%s", aligns(i), plannings(i),
                        (fwd ? "f" : "b"));
      grow, kinds, (real ? (fwd ? "r2c" : "c2r") : (fwd ? "c2c_f" : "c2c_b"));
      grow, pl, plannings(i);
      grow, al, aligns(i);
    }
  }
  lim = b_run_limit(ids, kinds, pl, al, dims, wisdom);

  /* The operator's jobs, on operators that first show they transform:
     Yorick's fft(x, 1) has the same sign convention. */
  want = fft(x, 1);
  if (real) want = want(1:dims(2)/2 + 1, ..);
  tol = 1e-9*max(abs(want));
  t = array(0.0, b_njobs, 4);
  for (i = 1; i <= 4; ++i) {
    op = ops(noop(i));
    if (max(abs(op(x) - want)) > tol) {
      error, swrite(format="%s: operator %d disagrees with fft", c.name, i);
    }
    for (j = 1; j <= b_njobs; ++j) {
      in = (b_job_input(j) == "x" ? x : z);
      job = b_job_arg(j);
      form = b_job_form(j);
      if (form == "var") f = (job < 0 ? _b_var : _b_var_job);
      else if (form == "tmp") f = (job < 0 ? _b_tmp : _b_tmp_job);
      else f = (real ? _b_sub_copy : _b_sub);
      t(j, i) = b_time(f, op, in, [], [], job);
    }
    if (op.nevals < 2) error, "operator was not evaluated";
  }

  /* Yorick's fft on the real-space array. */
  yt = [b_time(_b_fft, [], x, xc, ws, []),
        b_time(_b_fft_ws, [], x, xc, ws, []),
        b_time(_b_fft_inplace, [], x, xc, ws, [])];

  if (!allof(t > 0.0) || !allof(lim(1, ) > 0.0) || !allof(yt > 0.0)) {
    error, c.name + ": a time came out zero";
  }
  save, b_results, string(0),
    save(name=c.name, n=n, first=first, t=t, lim=lim, yt=yt,
         aligns=aligns, plannings=plannings);
}

/* Index of the operator of result R with ALIGN and PLANNING. */
func b_cfg(r, align, planning)
{
  return where(r.aligns == align & r.plannings == planning)(1);
}

/* The limit of job J on operator I of result R: what the path cannot
   avoid, from the limit program's components. */
func b_limit_of(r, i, j)
{
  l = r.lim(, 2*i - 1 + (1 - b_job_forward(j)));
  exec = l(1); copy_in = l(2); alloc = l(3); copy_out = l(4); scale = l(5);
  if (r.aligns(i)) return exec + copy_in + copy_out;
  if (b_job_form(j) == "var") return exec + copy_in + alloc;
  if (b_job_arg(j) == 3) return exec + scale;
  return exec;
}

/* ---- report ----------------------------------------------------------- */

func b_fmt_time(t)
{
  if (t >= 1.0) return swrite(format="%.3g s", t);
  if (t >= 1e-3) return swrite(format="%.3g ms", t*1e3);
  return swrite(format="%.3g µs", t*1e6);
}

func b_cpu_model(void)
{
  f = popen("grep -m1 '^model name' /proc/cpuinfo", 0);
  s = f ? rdline(f) : string(0);
  if (f) close, f;
  if (!s) return "unknown CPU";
  return strtrim(strpart(s, strfind(":", s)(2) + 1:0));
}

func b_cores(void)
{
  f = popen("grep -c '^processor' /proc/cpuinfo", 0);
  s = f ? rdline(f) : string(0);
  if (f) close, f;
  n = 0;
  if (s) sread, s, n;
  return n;
}

func b_report(void)
{
  l = [];
  grow, l, "# morv_fftw3 benchmark" + (b_quick ? " (quick run)" : ""), "";
  grow, l, swrite(format="- Machine: %s, %d cores", b_cpu_model(), b_cores());
  grow, l, "- FFTW: " + b_fftw_version;
  grow, l, "- Date: " + timestamp();
  grow, l, "- Yorick: " + Y_VERSION, "";
  grow, l, ["Times are medians per call, planning excluded (first call on its own).",
            "`(×r)`: ratio to the limit, FFTW alone on the same plan:",
            "- align 0, `op(x)`, `op(z, 1)`, `op(z, 2)`: execute + one copy of the input + one fresh allocation of the output;",
            "- align 0, `op(tmp)`, `op, x` (direct input): execute alone; `op(tmp, 3)`: execute + one scaling pass;",
            "- align 1, every job: in-place execute + copy into the workspace + copy out of it.",
            "`tmp` is `unref(x2)` of a fresh copy `x2 = x` made outside the timed region;",
            "for `op, x` the variable is refilled outside the timed region, in place for a complex operator.",
            "For a real operator, x is double and z = op(x) the half spectrum.",
            "`fft s×` in a cell: the speed-up s over Yorick's own transform with a reused workspace,",
            "`fft(x, 1, setup=ws)` for the function forms, `fft_inplace, x, 1, setup=ws` for `op, x`.", ""];

  grow, l, "## Operator paths", "";
  h = "| case | align | planning | first call fwd / bwd |";
  s = "|---|---|---|---|";
  for (j = 1; j <= b_njobs; ++j) {
    h += " `" + b_job_label(j) + "` |";
    s += "---|";
  }
  grow, l, h, s;
  for (c = 1; c <= b_results(*); ++c) {
    r = b_results(noop(c));
    for (i = 1; i <= 4; ++i) {
      row = swrite(format="| %s | %d | %d | %s / %s |", r.name, r.aligns(i),
                   r.plannings(i), b_fmt_time(r.first(1, i)),
                   b_fmt_time(r.first(2, i)));
      for (j = 1; j <= b_njobs; ++j) {
        ref = (b_job_form(j) == "sub" ? r.yt(3) : r.yt(2));
        row += swrite(format=" %s (×%.2f; fft %.1f×) |", b_fmt_time(r.t(j, i)),
                      r.t(j, i)/b_limit_of(r, i, j), ref/max(r.t(j, i), 1e-12));
      }
      grow, l, row;
    }
  }

  grow, l, "", "## FFTW alone and Yorick's fft", "";
  grow, l, ["Execute: FFTW's forward execution alone (align 0 out of place, align 1 in place).",
            "Speed-up: Yorick's `fft_inplace, x, 1, setup=ws` time over the fastest",
            "and the slowest operator job with planning 1 (`op, x` is compared with it,",
            "the function forms with `fft(x, 1, setup=ws)`).", ""];
  grow, l, "| case | execute a0 p0 | a0 p1 | a1 p0 | a1 p1 | `fft(x, 1)` | `fft(x, 1, setup=ws)` | `fft_inplace, x, 1, setup=ws` | speed-up, planning 1 |";
  grow, l, "|---|---|---|---|---|---|---|---|---|";
  for (c = 1; c <= b_results(*); ++c) {
    r = b_results(noop(c));
    sp = b_speedups(r);
    grow, l, swrite(format="| %s | %s | %s | %s | %s | %s | %s | %s | %.1f to %.1f |",
                    r.name, b_fmt_time(r.lim(1, 2*b_cfg(r, 0, 0) - 1)),
                    b_fmt_time(r.lim(1, 2*b_cfg(r, 0, 1) - 1)),
                    b_fmt_time(r.lim(1, 2*b_cfg(r, 1, 0) - 1)),
                    b_fmt_time(r.lim(1, 2*b_cfg(r, 1, 1) - 1)),
                    b_fmt_time(r.yt(1)), b_fmt_time(r.yt(2)),
                    b_fmt_time(r.yt(3)), min(sp), max(sp));
  }

  grow, l, "", "## Goals", "";
  grow, l, ["Over the cases of 65536 elements and more with planning 1, except the last",
            "row (cases of at most 64 elements, every operator).", ""];
  grow, l, "| goal | worst | where | met |", "|---|---|---|---|";
  grow, l, b_goal("`y = op(x)`, align 0: ≤ 1.10 × limit", [0], [1], 1.10);
  grow, l, b_goal("direct input (`op(tmp)`, `op, x`), align 0: ≤ 1.05 × execute",
                  [0], [2, 3], 1.05);
  grow, l, b_goal("align 1 (`op(x)`, `op(tmp)`, `op, x`): ≤ 1.10 × limit",
                  [1], [1, 2, 3], 1.10);
  grow, l, b_goal_yorick();
  grow, l, b_goal_tiny();
  return l;
}

/* Speed-ups over Yorick's fft with a workspace of the planning 1 jobs. */
func b_speedups(r)
{
  sp = [];
  for (i = 1; i <= 4; ++i) {
    if (!r.plannings(i)) continue;
    for (j = 1; j <= b_njobs; ++j) {
      ref = (b_job_form(j) == "sub" ? r.yt(3) : r.yt(2));
      grow, sp, ref/max(r.t(j, i), 1e-12);
    }
  }
  return sp;
}

func b_goal(what, aligns, jobs, bound)
{
  worst = 0.0;
  at = "none";
  for (c = 1; c <= b_results(*); ++c) {
    r = b_results(noop(c));
    if (r.n < 65536) continue;
    for (i = 1; i <= 4; ++i) {
      if (!r.plannings(i) || noneof(aligns == r.aligns(i))) continue;
      for (k = 1; k <= numberof(jobs); ++k) {
        j = jobs(k);
        q = r.t(j, i)/b_limit_of(r, i, j);
        if (q > worst) {
          worst = q;
          at = swrite(format="%s, `%s`, align %d", r.name, b_job_label(j),
                         r.aligns(i));
        }
      }
    }
  }
  if (at == "none") return swrite(format="| %s | - | no case | - |", what);
  return swrite(format="| %s | %.2f | %s | %s |", what, worst, at,
                (worst <= bound ? "yes" : "no"));
}

func b_goal_yorick(void)
{
  what = "every job ≥ 3 × faster than Yorick's fft with a workspace";
  worst = 1e300;
  at = "none";
  for (c = 1; c <= b_results(*); ++c) {
    r = b_results(noop(c));
    if (r.n < 65536) continue;
    for (i = 1; i <= 4; ++i) {
      if (!r.plannings(i)) continue;
      for (j = 1; j <= b_njobs; ++j) {
        ref = (b_job_form(j) == "sub" ? r.yt(3) : r.yt(2));
        q = ref/max(r.t(j, i), 1e-12);
        if (q < worst) {
          worst = q;
          at = swrite(format="%s, `%s`, align %d", r.name, b_job_label(j),
                         r.aligns(i));
        }
      }
    }
  }
  if (at == "none") return swrite(format="| %s | - | no case | - |", what);
  return swrite(format="| %s | %.1f × | %s | %s |", what, worst, at,
                (worst >= 3.0 ? "yes" : "no"));
}

func b_goal_tiny(void)
{
  what = "tiny: one `op(x)` cheaper than one `fft(x, 1)`";
  worst = 0.0;
  at = "none";
  for (c = 1; c <= b_results(*); ++c) {
    r = b_results(noop(c));
    if (r.n > 64) continue;
    for (i = 1; i <= 4; ++i) {
      q = r.t(1, i)/max(r.yt(1), 1e-12);
      if (q > worst) {
        worst = q;
        at = swrite(format="%s, align %d, planning %d", r.name,
                       r.aligns(i), r.plannings(i));
      }
    }
  }
  if (at == "none") return swrite(format="| %s | - | no case | - |", what);
  return swrite(format="| %s | %.2f × fft | %s | %s |", what, worst, at,
                (worst < 1.0 ? "yes" : "no"));
}

/* ---- main ------------------------------------------------------------- */

for (_b_c = 1; _b_c <= b_cases(*); ++_b_c) {
  _b_case = b_cases(noop(_b_c));
  write, format="bench: %s\n", _b_case.name;
  b_run_case, _b_case;
}
_b_lines = b_report();
_b_f = create(b_output);
write, _b_f, format="%s\n", _b_lines;
close, _b_f;
write, format="%s\n", _b_lines;
