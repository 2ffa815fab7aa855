/*
 * threads.i --
 *
 * Times large transforms on the operators of one build, for a list of
 * thread counts, and Yorick's own fft on the same data; writes one line
 * per measurement, "case<TAB>what<TAB>seconds", for bench/threads/run to
 * put beside the other build's.  With --passes PROCESS COUNT, in the
 * threaded build, it times instead only the largest complex cases, on 1
 * and 4 threads, in COUNT passes, each with new operators and plans, and
 * writes "pass<TAB>case<TAB>PROCESS<TAB>pass<TAB>N<TAB>seconds" lines:
 * on a shared machine one pass's speed-up can be far from another's, and
 * one process's from another's, so bench/threads/run runs several such
 * processes.
 *
 *   yorick -batch bench/threads/threads.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick]
 *                                 [--passes PROCESS COUNT]
 *
 * Each time is the median of several calls on an operator that has its
 * plans (planning=1, FFTW_MEASURE); the operators of one case, one per
 * thread count, take turns, a few calls each per round.  Complex cases
 * time the subroutine form op, z on a complex variable; the variable is
 * refilled, outside the timed region, in its own storage between calls.
 * Real cases, and complex ones of kind "cf", time y = op(x).
 */

_b_argv = get_argv();
if (numberof(_b_argv) < 4) {
  error, "usage: threads.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick] [--passes PROCESS COUNT]";
}
plug_dir, _(_b_argv(2) + "/", plug_dir());
include, _b_argv(3) + "/morv_fftw3.i", 1;
tb_out = create(_b_argv(4));
tb_quick = anyof(_b_argv == "--quick");
tb_process = tb_passes = 0;
_b_k = where(_b_argv == "--passes");
if (numberof(_b_k)) {
  _b_k = _b_k(1);
  if (numberof(_b_argv) < _b_k + 2 ||
      sread(_b_argv(_b_k + 1), tb_process) != 1 ||
      sread(_b_argv(_b_k + 2), tb_passes) != 1 ||
      tb_process < 1 || tb_passes < 1) {
    error, "threads.i: --passes needs a process number and a pass count";
  }
  if (!morv_threads()) error, "threads.i: --passes needs the threaded build";
}

tb_counts = morv_threads() ? [1, 2, 4, 8] : [1];
tb_budget = tb_quick ? 0.05 : 1.0;   /* seconds per measurement, at least */

func tb_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

func tb_median(x)
{
  x = x(sort(x));
  return x((numberof(x) + 1)/2);
}

/* Operators of KIND for each thread count in COUNTS, in an object. */
func tb_ops(kind, counts)
{
  ops = save();
  for (k = 1; k <= numberof(counts); ++k) {
    save, ops, string(0),
      morv_new(real=(kind == "r"), align=1, planning=1, nthreads=counts(k));
  }
  return ops;
}

/* Fresh data for a case: KIND "c" or "cf" (complex) or "r", dimension
   list DIMS. */
func tb_data(kind, dims)
{
  random_seed, 0.5;
  x0 = random(dims) - 0.5;
  if (kind != "r") x0 = x0 + 1i*(random(dims) - 0.5);
  return x0;
}

/* Seconds per call of Yorick's own fft on X0: fft_inplace for KIND "c"
   (complex data, transformed in place), else y = fft(x, 1). */
func tb_time_fft(kind, x0)
{
  x = x0;
  times = [];
  start = tb_now();
  for (rep = 0; rep < 101 && (rep < 3 || tb_now() - start < tb_budget); ++rep) {
    x(*) = x0(*);
    if (kind == "c") {
      t0 = tb_now();
      fft_inplace, x, 1;
      t1 = tb_now();
    } else {
      t0 = tb_now();
      y = fft(x, 1);
      t1 = tb_now();
    }
    y = [];
    grow, times, t1 - t0;
  }
  return tb_median(times);
}

/* Seconds per call of each operator in OPS (an object) on X0, as an
   array: complex data are transformed by op, z on a variable refilled in
   its own storage, real data by y = op(x).  Each operator has made its
   plans before the timing starts, and the operators take turns, a burst
   of TB_BURST calls each per round, so that a change of the machine's
   load during the run weighs on all of them alike (the first call of a
   burst may still feel the one before it; the median over all does
   not). */
tb_burst = 4;
func tb_time_ops(kind, x0, ops)
{
  n = ops(*);
  x = x0;
  for (k = 1; k <= n; ++k) {
    op = ops(noop(k));
    if (kind == "c") op, x;
    else y = op(x);
  }
  times = array(0.0, n, 30*tb_burst);
  start = tb_now();
  m = 0;
  for (rep = 0; rep < 30 && (rep < 2 || tb_now() - start < n*tb_budget); ++rep) {
    for (k = 1; k <= n; ++k) {
      op = ops(noop(k));
      for (b = 1; b <= tb_burst; ++b) {
        x(*) = x0(*);
        if (kind == "c") {
          t0 = tb_now();
          op, x;
          t1 = tb_now();
        } else {
          t0 = tb_now();
          y = op(x);
          t1 = tb_now();
        }
        y = [];
        times(k, m + b) = t1 - t0;
      }
    }
    m += tb_burst;
  }
  result = array(0.0, n);
  for (k = 1; k <= n; ++k) result(k) = tb_median(times(k, 1:m));
  return result;
}

if (tb_quick) {
  tb_cases = [["c 128x128", "c", "2 128 128"], ["r 64x64", "r", "2 64 64"]];
} else {
  tb_cases = [["c 2048x2048", "c", "2 2048 2048"],
              ["c 2048x2048 y=op(x)", "cf", "2 2048 2048"],
              ["r 2048x2048", "r", "2 2048 2048"],
              ["c 128^3", "c", "3 128 128 128"],
              ["c 128^3 y=op(x)", "cf", "3 128 128 128"],
              ["c 2^20", "c", "1 1048576"],
              ["c 1024x1024", "c", "2 1024 1024"],
              ["c 512x512", "c", "2 512 512"],
              ["c 256x256", "c", "2 256 256"],
              ["c 128x128", "c", "2 128 128"],
              ["c 64^3", "c", "3 64 64 64"],
              ["c 32^3", "c", "3 32 32 32"],
              ["r 512x512", "r", "2 512 512"],
              ["r 256x256", "r", "2 256 256"],
              ["c 2^16", "c", "1 65536"],
              ["c 2^14", "c", "1 16384"]];
}

/* The main tables: every case, every thread count. */
func tb_tables(void)
{
  for (c = 1; c <= dimsof(tb_cases)(3); ++c) {
    name = tb_cases(1, c);
    kind = tb_cases(2, c);
    d = array(0, 4);
    n = sread(tb_cases(3, c), d);
    x0 = tb_data(kind, d(1:n));
    write, tb_out, format="%s\tfft\t%.6e\n", name, tb_time_fft(kind, x0);
    ops = tb_ops(kind, tb_counts);
    t = tb_time_ops(kind, x0, ops);
    for (k = 1; k <= numberof(tb_counts); ++k) {
      write, tb_out, format="%s\t%d\t%.6e\n", name, tb_counts(k), t(k);
    }
    ops = x0 = [];
    morv_forget_wisdom;
  }
}

/* The largest complex cases on 1 and 4 threads, TB_PASSES times, each
   pass with new operators and, wisdom forgotten, new plans. */
func tb_passes_run(void)
{
  if (tb_quick) {
    goal = [["c 128x128", "2 128 128"]];
  } else {
    goal = [["c 2048x2048", "2 2048 2048"], ["c 128^3", "3 128 128 128"]];
  }
  for (c = 1; c <= dimsof(goal)(3); ++c) {
    d = array(0, 4);
    n = sread(goal(2, c), d);
    x0 = tb_data("c", d(1:n));
    for (pass = 1; pass <= tb_passes; ++pass) {
      t = tb_time_ops("c", x0, tb_ops("c", [1, 4]));
      write, tb_out, format="pass\t%s\t%d\t%d\t1\t%.6e\n",
        goal(1, c), tb_process, pass, t(1);
      write, tb_out, format="pass\t%s\t%d\t%d\t4\t%.6e\n",
        goal(1, c), tb_process, pass, t(2);
      morv_forget_wisdom;
    }
    x0 = [];
  }
}

if (tb_passes) tb_passes_run; else tb_tables;
close, tb_out;
