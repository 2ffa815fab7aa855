/*
 * bench.i --
 *
 * Times the evaluation paths of morv_fftw3 operators in one interpreter,
 * beside FFTW alone (the limit program) and Yorick's own fft, and writes
 * a markdown report.
 *
 *   yorick -batch bench/core/bench.i BUILD_DIR SOURCE_DIR LIMIT_PROGRAM \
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
 * Every case starts from empty wisdom; its FFTW_ESTIMATE operators make
 * every plan they use (a warm-up call of each job) before the measuring
 * ones plan: FFTW_ESTIMATE also follows wisdom, so earlier measured plans
 * would change what it picks.  The interpreter then saves FFTW's wisdom
 * and runs the limit program on the same transforms with it, so that the
 * limit times the operators' own plans, close together in time, beside
 * the fastest plan FFTW finds in any layout and mode.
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
/* The interpreter's own cost of a builtin that returns a new array of the
   input's size. */
_b_make, "_b_neg", "", "y = -x", "";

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

/* Median time of one call of timing function F.  The quickest of the
   warm-up calls (three for short ones) decides between single calls and batches (a single call
   delayed by the machine's other work would make a short call timed one
   by one, below the timer's resolution).  A batch's correction can
   outweigh a call far shorter than its fixture on a busy machine: a
   median that comes out zero is taken again, on batches twice as long. */
func b_time(f, op, x, xc, ws, job)
{
  t = f(op, x, xc, ws, job, 1, 1)(1);
  if (t < 10*b_batch_seconds) t = min(f(op, x, xc, ws, job, 3, 1));
  k = 1;
  if (t < b_batch_seconds) k = long(b_batch_seconds/max(t, 1e-8)) + 1;
  reps = long(b_budget/(k*max(t, 1e-8)));
  reps = min(max(reps, (t > 0.1 ? min(3, b_min_reps) : b_min_reps)),
             b_max_reps);
  for (try = 1; try <= 8; ++try) {
    t = median(f(op, x, xc, ws, job, reps, k));
    if (k == 1) t -= b_timer_overhead;
    if (t > 0.0) break;
    /* Twice the batch: its correction weighs less against more calls
       (an 8-element transform on a fast, busy machine came out zero
       three times running). */
    k *= 2;
  }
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

/* ---- evaluation paths ------------------------------------------------- */

/* The storage path that job J takes on an operator (REAL, ALIGN), as the
   operator chooses it for these inputs: a complex operator transforms a
   complex temporary or the variable of a subroutine call in its own
   storage; align 1 otherwise converts into the workspace, transforms
   there in place and copies out; align 0 reads a real operator's double
   temporary (or a variable that alone holds its array) directly, converts
   a complex operator's other inputs into the new result and transforms
   them there in place, and a real operator's into the workspace, out of
   place from there.  The warm-up checks the in-place path by the arrays'
   addresses. */
func b_path(real, align, j)
{
  form = b_job_form(j);
  if (!real && form != "var") return "in place";
  if (align) return "workspace";
  if (real && form != "var" && b_job_forward(j)) return "direct";
  return real ? "converted" : "converted in place";
}

/* Address of an array's data, and whether it has FFTW's 16-byte
   alignment. */
func b_address(&a)
{
  p = 0;
  sread, print(&a)(1), format=" 0x%x", p;
  return p;
}
func b_aligned(&a) { return (b_address(a) % 16) == 0; }

/* Runs job J once on OP (the warm-up that makes its plans), checks the
   in-place path against the arrays' addresses, and returns the 16-byte
   alignment of the arrays its plan runs on. */
func b_warm(op, real, align, j, x, z)
{
  in = (b_job_input(j) == "x" ? x : z);
  job = b_job_arg(j);
  x2 = in;
  in_al = b_aligned(x2);
  at = b_address(x2);
  form = b_job_form(j);
  if (form == "var") {
    y = (job < 0 ? op(x2) : op(x2, job));
  } else if (form == "tmp") {
    y = (job < 0 ? op(unref(x2)) : op(unref(x2), job));
  } else {
    op, x2;
    eq_nocopy, y, x2;
  }
  path = b_path(real, align, j);
  /* Only an in-place call returns its input's storage; a storage freed
     before the result is made may come back as the result, which the
     input of the function form, a live variable, never is. */
  same = (b_address(y) == at);
  if ((path == "in place" && !same) || (form == "var" && same)) {
    error, swrite(format="`%s` on align %d did not take the %s path",
                  b_job_label(j), align, path);
  }
  if (path == "workspace") return 1;
  if (path == "converted" || path == "converted in place") {
    return b_aligned(y);
  }
  if (path == "direct") return in_al && b_aligned(y);
  return in_al;
}

/* ---- the limit program ------------------------------------------------ */

/* Runs the limit program on the transforms of one case (forward "f" and
   backward "b"), with the wisdom the operators exported; returns
   save(f=, b=), each save(keys=, vals=) of its times (-1 when absent),
   and sets the extern b_fftw_version. */
func b_run_limit(real, dims, wisdom)
{
  extern b_fftw_version;
  cases = b_work + "limit_cases.txt";
  res = b_work + "limit_out.txt";
  f = create(cases);
  d = swrite(format=" %d", dims(2:))(sum:1:0);
  write, f, format="f %s%s\n", (real ? "r2c" : "c2c_f"), d;
  write, f, format="b %s%s\n", (real ? "c2r" : "c2c_b"), d;
  close, f;
  if (open(res, "r", 1)) remove, res;
  system, swrite(format="%s --budget %g --wisdom %s %s > %s", b_limit,
                 b_limit_budget, wisdom, cases, res);
  f = open(res, "r", 1);
  if (!f) error, "the limit program wrote nothing";
  lines = rdline(f, 1000);
  close, f;
  lines = lines(where(lines != string(0)));
  if (numberof(lines) < 2 || strpart(lines(1), 1:13) != "fftw_version ") {
    error, "unexpected output of the limit program";
  }
  b_fftw_version = strpart(lines(1), 14:0);
  out = save();
  for (k = 1; k <= 2; ++k) {
    id = (k == 1 ? "f" : "b");
    keys = vals = [];
    for (i = 2; i <= numberof(lines); ++i) {
      lid = key = val = string(0);
      if (sread(lines(i), lid, key, val) != 3) {
        error, "bad line from the limit program: " + lines(i);
      }
      if (lid != id) continue;
      v = -1.0;
      if (val != "-" && sread(val, v) != 1) {
        error, "bad time from the limit program: " + lines(i);
      }
      grow, keys, key;
      grow, vals, v;
    }
    if (!numberof(keys)) error, "the limit program skipped a transform";
    save, out, noop(id), save(keys=keys, vals=vals);
  }
  return out;
}

/* Time KEY of limit record L, -1 when absent. */
func b_lim(l, key)
{
  i = where(l.keys == key);
  return numberof(i) ? l.vals(i(1)) : -1.0;
}

/* Fastest execute of limit record L over every layout and planner mode,
   and where it was found. */
func b_fastest(l, &where_)
{
  plans = where(strpart(l.keys, 1:4) == "est." | strpart(l.keys, 1:4) == "own." |
                strpart(l.keys, 1:5) == "meas." );
  v = l.vals(plans);
  k = plans(where(v > 0.0));
  i = k(l.vals(k)(mnx));
  where_ = l.keys(i);
  return l.vals(i);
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

  /* Operators: align 0 and 1, planning 0 and 1.  The first call of each
     direction is timed; then every job runs once, which makes every plan
     that the timed calls use.  The FFTW_ESTIMATE operators plan first,
     from empty wisdom, as in a fresh session (FFTW_ESTIMATE follows
     measured wisdom too). */
  morv_forget_wisdom;
  aligns = [0, 1, 0, 1];
  plannings = [0, 0, 1, 1];
  ops = save();
  first = array(0.0, 2, 4);
  arrays_aligned = array(0, b_njobs, 4);
  z = [];
  for (i = 1; i <= 4; ++i) {
    op = morv_new(real=real, align=aligns(i), planning=plannings(i));
    first(1, i) = b_first(op, x, -1);
    if (is_void(z)) z = op(x);
    first(2, i) = b_first(op, z, 1);
    for (j = 1; j <= b_njobs; ++j) {
      arrays_aligned(j, i) = b_warm(op, real, aligns(i), j, x, z);
    }
    save, ops, string(0), op;
  }
  wisdom = b_work + "wisdom.dat";
  morv_export_wisdom, wisdom;

  /* FFTW alone: the operators' plans, and every layout and mode. */
  lim = b_run_limit(real, dims, wisdom);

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

  /* Yorick's fft on the real-space array, and y = -x. */
  yt = [b_time(_b_fft, [], x, xc, ws, []),
        b_time(_b_fft_ws, [], x, xc, ws, []),
        b_time(_b_fft_inplace, [], x, xc, ws, []),
        b_time(_b_neg, [], x, xc, ws, [])];

  if (!allof(t > 0.0) || !allof(yt > 0.0)) {
    error, c.name + ": a time came out zero";
  }
  /* Bytes of a forward and of a backward result. */
  m = n;
  if (real) m = (n/dims(2))*(dims(2)/2 + 1);
  bytes = (real ? [16*m, 8*n] : [16*n, 16*n]);
  save, b_results, string(0),
    save(name=c.name, n=n, real=real, rank=dims(1), first=first, t=t,
         lim=lim, yt=yt, aligns=aligns, plannings=plannings,
         arrays_aligned=arrays_aligned, bytes=bytes);
}

/* Limit record of the direction of job J in result R. */
func b_dir(r, j) { return (b_job_forward(j) ? r.lim.f : r.lim.b); }

/* The fastest raw execute of job J's transform in result R. */
func b_raw(r, j) { return b_fastest(b_dir(r, j)); }

/* Fresh pages of job J's result: what the C library's mapping of a new
   result costs (next to nothing where it reuses freed memory). */
func b_fresh(r, j) { return b_lim(b_dir(r, j), "alloc"); }

/* Result bytes of job J. */
func b_bytes(r, j) { return r.bytes((b_job_forward(j) ? 1 : 2)); }

/* The limit of job J on operator I of result R with the operator's own
   plan: its execute on the path's layout plus the memory traffic that
   the path cannot avoid. */
func b_own(r, i, j)
{
  l = b_dir(r, j);
  path = b_path(r.real, r.aligns(i), j);
  inplace = (path == "in place" || path == "workspace" ||
             path == "converted in place");
  /* A planning 0 rank-2 complex operator runs its FFTW_UNALIGNED plans
     (the estimator's aligned ones are slow). */
  unaligned = !r.arrays_aligned(j, i) ||
    (!r.plannings(i) && !r.real && r.rank == 2);
  key = (r.plannings(i) ? "own." : "est.") + (inplace ? "in" : "out") +
    (unaligned ? "u" : "");
  exec = b_lim(l, key);
  if (exec <= 0.0) error, r.name + ": the limit program lacks " + key;
  scaled = (b_job_arg(j) == 3);
  if (path == "in place") return exec + scaled*b_lim(l, "scale");
  alloc = b_lim(l, "alloc");
  if (path == "direct") return exec + scaled*b_lim(l, "scale") + alloc;
  if (path == "converted" || path == "converted in place") {
    return exec + b_lim(l, "copy") + alloc;
  }
  return exec + b_lim(l, "pad") + b_lim(l, "copyout") + alloc;
}

/* Yorick's transform that job J is compared with: fft_inplace for the
   subroutine form, fft(x, 1, setup=ws) for the others. */
func b_yref(r, j) { return (b_job_form(j) == "sub" ? r.yt(3) : r.yt(2)); }

/* ---- report ----------------------------------------------------------- */

func b_fmt_time(t)
{
  if (t < 0.0) return "-";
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

b_mib32 = 32*1024*1024;

func b_report(void)
{
  l = [];
  grow, l, "# morv_fftw3 benchmark" + (b_quick ? " (quick run)" : ""), "";
  grow, l, swrite(format="- Machine: %s, %d cores", b_cpu_model(), b_cores());
  grow, l, "- FFTW: " + b_fftw_version;
  grow, l, "- Date: " + timestamp();
  grow, l, "- Yorick: " + Y_VERSION, "";
  grow, l, ["Times are medians per call, planning excluded (first call on its own).",
            "Each cell: time (×own; ×raw; fft s×):",
            "- ×own: ratio to FFTW alone executing the operator's own plan for the path (table below),",
            "  plus the memory traffic the path cannot avoid: the conversion into the workspace",
            "  (converted), the fill of the workspace and the copy out of it (workspace), the",
            "  scaling pass of `op(tmp, 3)` (in place, direct), and the fresh pages of a new result;",
            "- ×raw: ratio to the fastest raw FFTW execute of the same transform over every layout",
            "  (in place and out of place, aligned and `FFTW_UNALIGNED`) and planner mode",
            "  (`FFTW_ESTIMATE`, `FFTW_MEASURE`), on preplanned buffers;",
            "- fft s×: speed-up over Yorick's own transform with a reused workspace,",
            "  `fft(x, 1, setup=ws)` for the function forms, `fft_inplace, x, 1, setup=ws` for `op, x`.",
            "`tmp` is `unref(x2)` of a fresh copy `x2 = x` made outside the timed region;",
            "for `op, x` the variable is refilled outside the timed region, in place for a complex operator.",
            "For a real operator, x is double and z = op(x) the half spectrum.", ""];

  grow, l, "Paths (checked at warm-up: an in-place call returns its input's storage):", "";
  h = "| operator | align |";
  s = "|---|---|";
  for (j = 1; j <= b_njobs; ++j) {
    h += " `" + b_job_label(j) + "` |";
    s += "---|";
  }
  grow, l, h, s;
  for (real = 0; real <= 1; ++real) {
    for (align = 0; align <= 1; ++align) {
      row = swrite(format="| %s | %d |", (real ? "real" : "complex"), align);
      for (j = 1; j <= b_njobs; ++j) row += " " + b_path(real, align, j) + " |";
      grow, l, row;
    }
  }
  grow, l, "";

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
        tj = r.t(j, i);
        row += swrite(format=" %s (×%.2f; ×%.2f; fft %.1f×) |", b_fmt_time(tj),
                      tj/b_own(r, i, j), tj/b_raw(r, j), b_yref(r, j)/tj);
      }
      grow, l, row;
    }
  }

  grow, l, "", "## FFTW alone and Yorick's fft", "";
  grow, l, ["FFTW's execute per layout (`out`, `in`: aligned; `outu`, `inu`: `FFTW_UNALIGNED`) and",
            "planner mode: `ESTIMATE` from empty wisdom (the plans of `planning=0`); `MEASURE`, the",
            "operators' own plans (taken from their wisdom), and in brackets the layouts they did not",
            "plan, measured by the limit program. Fastest: the least of them, the ×raw reference.",
            "Fresh pages: malloc of the result, one write per page, free (the C library maps results",
            "of 32 MiB and more anew at every call), and in brackets the same with transparent huge",
            "pages asked for by madvise. Yorick's fft times are forward ones; `y = -x`,",
            "a builtin that returns a new array of x's size, is the interpreter's own cost of a call.", ""];
  grow, l, "| case | dir | ESTIMATE out / outu / in / inu | MEASURE out / outu / in / inu | fastest | fresh pages | `fft(x, 1)` | `fft(x, 1, setup=ws)` | `fft_inplace, x, 1, setup=ws` | `y = -x` |";
  grow, l, "|---|---|---|---|---|---|---|---|---|---|";
  lay = ["out", "outu", "in", "inu"];
  for (c = 1; c <= b_results(*); ++c) {
    r = b_results(noop(c));
    for (k = 1; k <= 2; ++k) {
      d = (k == 1 ? r.lim.f : r.lim.b);
      est = meas = "";
      for (m = 1; m <= 4; ++m) {
        sep = (m > 1 ? " / " : "");
        est += sep + b_fmt_time(b_lim(d, "est." + lay(m)));
        o = b_lim(d, "own." + lay(m));
        meas += sep + (o > 0.0 ? b_fmt_time(o) :
                       "[" + b_fmt_time(b_lim(d, "meas." + lay(m))) + "]");
      }
      at = string(0);
      fast = b_fastest(d, at);
      yf = (k == 1 ? [b_fmt_time(r.yt(1)), b_fmt_time(r.yt(2)),
                      b_fmt_time(r.yt(3)), b_fmt_time(r.yt(4))] :
            ["", "", "", ""]);
      grow, l, swrite(format="| %s | %s | %s | %s | %s (%s) | %s | %s | %s | %s | %s |",
                      r.name, (k == 1 ? "fwd" : "bwd"), est, meas,
                      b_fmt_time(fast), at, b_fmt_time(b_lim(d, "alloc")) +
                      " (" + b_fmt_time(b_lim(d, "hugealloc")) + ")",
                      yf(1), yf(2), yf(3), yf(4));
    }
  }

  b_goals_eval;
  grow, l, "", "## Goals", "";
  grow, l, ["Planning 1, cases of 65536 elements and more, every cell of the jobs named; the",
            "planning 0 goal on the same cases; the tiny goal on the cases of at most 64 elements,",
            "every operator.", ""];
  grow, l, "| goal | worst | where | met |", "|---|---|---|---|";
  for (g = 1; g <= b_goals(*); ++g) {
    gg = b_goals(noop(g));
    met = (gg.nmiss ? swrite(format="no (%d of %d)", gg.nmiss, gg.ncells) :
           (gg.ncells ? swrite(format="yes (%d cells)", gg.ncells) : "-"));
    grow, l, swrite(format="| %s | %s | %s | %s |", gg.what,
                    (gg.ncells ? gg.worst : "-"), (gg.ncells ? gg.at : "no case"),
                    met);
  }
  grow, l, "", "### Every miss", "";
  nm = 0;
  for (g = 1; g <= b_goals(*); ++g) {
    gg = b_goals(noop(g));
    if (!gg.nmiss) continue;
    nm += gg.nmiss;
    grow, l, "- " + gg.what + ": " + gg.misses(sum:1:0);
  }
  if (!nm) grow, l, "None.";
  return l;
}

/* ---- goals ------------------------------------------------------------ */

/* The goals, each save(what, worst, at, ncells, nmiss, misses), filled by
   b_goals_eval from b_results. */
b_goals = save();

/* Adds to goal G the cell of job J on operator I of result R, whose
   figure Q must not exceed BOUND (MORE: must not fall below it); SHOW
   formats Q. */
func b_goal_cell(g, r, i, j, q, bound, more, show)
{
  miss = (more ? q < bound : q > bound);
  worse = (g.ncells == 0) || (more ? q < g.q : q > g.q);
  where_ = swrite(format="%s, `%s`, align %d, planning %d", r.name,
                  b_job_label(j), r.aligns(i), r.plannings(i));
  save, g, ncells=g.ncells + 1;
  if (worse) save, g, q=q, worst=show(q), at=where_;
  if (miss) {
    save, g, nmiss=g.nmiss + 1;
    save, g, misses=_(g.misses, (g.nmiss > 1 ? "; " : "") + where_ + " " + show(q));
  }
}

func b_new_goal(what)
{
  g = save(what=what, q=0.0, worst="-", at="-", ncells=0, nmiss=0,
           misses=[string(0)]);
  save, b_goals, string(0), g;
  return g;
}

func b_show_ratio(q) { return swrite(format="%.2f", q); }
func b_show_speedup(q) { return swrite(format="%.1f×", q); }
func b_show_us(q) { return swrite(format="%.3f µs", q*1e6); }

func b_goals_eval(void)
{
  extern b_goals;
  b_goals = save();
  g1 = b_new_goal("`op, x` and `op(tmp)` in place (complex), align 0 and 1: ≤ 1.15 × raw");
  g2 = b_new_goal("`y = op(x)`, `op(z, 1)`, `op(z, 2)` on a variable, results < 32 MiB: ≤ 1.30 × raw");
  g3 = b_new_goal("the same, results ≥ 32 MiB: (time − fresh pages) ≤ 1.30 × raw");
  g4 = b_new_goal("every job, planning 1: ≥ 2× faster than Yorick's fft with a workspace");
  g5 = b_new_goal("every job, planning 0: not slower than Yorick's fft with a workspace");
  g6 = b_new_goal("tiny (8, 8x8): one `op(x)` < 0.3 µs");
  for (c = 1; c <= b_results(*); ++c) {
    r = b_results(noop(c));
    for (i = 1; i <= 4; ++i) {
      p1 = r.plannings(i);
      for (j = 1; j <= b_njobs; ++j) {
        tj = r.t(j, i);
        if (r.n <= 64) {
          if (j == 1) b_goal_cell, g6, r, i, j, tj, 0.3e-6, 0, b_show_us;
          continue;
        }
        if (r.n < 65536) continue;
        sp = b_yref(r, j)/tj;
        if (p1) b_goal_cell, g4, r, i, j, sp, 2.0, 1, b_show_speedup;
        else b_goal_cell, g5, r, i, j, sp, 1.0, 1, b_show_speedup;
        if (!p1) continue;
        raw = b_raw(r, j);
        if (b_path(r.real, r.aligns(i), j) == "in place" &&
            b_job_arg(j) < 0) {
          b_goal_cell, g1, r, i, j, tj/raw, 1.15, 0, b_show_ratio;
        }
        if (b_job_form(j) == "var") {
          if (b_bytes(r, j) < b_mib32) {
            b_goal_cell, g2, r, i, j, tj/raw, 1.30, 0, b_show_ratio;
          } else {
            b_goal_cell, g3, r, i, j, (tj - b_fresh(r, j))/raw, 1.30, 0,
              b_show_ratio;
          }
        }
      }
    }
  }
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
