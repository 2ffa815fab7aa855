/*
 * r2r.i --
 *
 * The cosine and sine transforms of type II on the package's operators,
 * morv_new(r2r="dct2") and r2r="dst2" with planning=1 (FFTW_MEASURE),
 * and the same transforms built from Yorick's own fft, for
 * bench/r2r/run, which sets them beside FFTW alone (r2r_raw.cpp) and
 * scipy (r2r_scipy.py).
 *
 *   yorick -batch bench/r2r/r2r.i LIB_DIR SOURCE_DIR WORK MODE [--quick]
 *
 * MODE is one of:
 *   --setup     writes WORK/cases.txt, one line per case and kind,
 *               "LABEL STEM KIND N1 [N2 ...]" (lengths fastest first),
 *               and the input of each case, WORK/STEM.x (doubles in
 *               Yorick's order); makes every operator's plans and saves
 *               them to WORK/morv.wisdom, which the other modes load, so
 *               that every process of a run uses the same plans;
 *   --check     compares, for each line of cases.txt, y = op(x), op, x
 *               and the fft-built transform with one another and with
 *               what r2r_raw and r2r_scipy wrote (WORK/STEM.KIND.raw-in,
 *               .raw-out and .scipy); writes "LABEL KIND AGAINST ERROR"
 *               lines to WORK/check.txt, ERROR the largest difference
 *               over the largest magnitude of y; fails if op, x did not
 *               run in the variable's own storage, if y = op(x) changed
 *               x, or if an error reaches 1e-10;
 *   --time OUT RAW PYTHON [--rounds N]
 *               times every line of cases.txt in N rounds (default 8,
 *               2 with --quick) and appends one line per timed call to
 *               OUT, "LABEL<TAB>KIND<TAB>WHO<TAB>SECONDS<TAB>ROUND", WHO
 *                 op    y = op(x)
 *                 sub   op, x on a variable that no other name shares,
 *                       refilled (untimed) in its own storage before
 *                       each call
 *                 fft   the transform built from fft (rb_built), in the
 *                       first rounds only when its calls are slow
 *               and, in each round, a short run of the program RAW
 *               (r2r_raw, WHO raw-...) and of r2r_scipy.py under PYTHON
 *               (WHO scipy) on the same case, in processes of their own
 *               started from here.  The contenders take turns, a short
 *               burst of calls each per round, in an order that turns
 *               from round to round, so that a change of the machine's
 *               load weighs on all alike.
 * --quick uses small cases and short timings, to try the benchmark out.
 */

_b_argv = get_argv();
if (numberof(_b_argv) < 5) {
  error, "usage: r2r.i LIB_DIR SOURCE_DIR WORK --setup|--check|--time OUT RAW PYTHON [--rounds N] [--quick]";
}
plug_dir, _(_b_argv(2) + "/", plug_dir());
include, _b_argv(3) + "/morv_fftw3.i", 1;
rb_source = _b_argv(3);
rb_work = _b_argv(4);
rb_mode = _b_argv(5);
rb_quick = anyof(_b_argv == "--quick");
rb_rounds = rb_quick ? 2 : 8;
_b_k = where(_b_argv == "--rounds");
if (numberof(_b_k)) {
  _b_k = _b_k(1);
  if (numberof(_b_argv) <= _b_k || sread(_b_argv(_b_k + 1), rb_rounds) != 1 ||
      rb_rounds < 1) {
    error, "r2r.i: --rounds needs a positive count";
  }
}
rb_wisdom = rb_work + "/morv.wisdom";
rb_tolerance = 1e-10;
rb_burst_seconds = 0.02;   /* length of one burst, at least 2 calls (fft: 1) */
/* The fft-built transform runs in each round until it has made at least
   RB_FFT_CALLS calls and taken RB_FFT_SECONDS; each raw and scipy
   contender runs for about RB_SIDE_BUDGET seconds per round. */
rb_fft_calls = 2;
rb_fft_seconds = rb_quick ? 0.1 : 1.0;
rb_side_budget = rb_quick ? 0.01 : 0.03;

func rb_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

/* The address of variable X's storage, as a string: it stays the same
   when a call transforms X in its own storage, and differs when the call
   gives X a new array (the old one still existed when the new one was
   made).  The pointer made here is gone when the function returns, so X
   is left unshared. */
func rb_address(&x)
{
  return print(&x)(1);
}

/* The DCT-II (KIND "dct2") or DST-II ("dst2") of X along every dimension,
   as a user builds it from Yorick's fft.  Along each dimension in turn,
   of length n, the mirror extension of length 2n, [x, x reversed] for
   the cosine and [x, -x reversed] for the sine, is transformed by
   fft_inplace with the workspace WS (fft_setup for the lengths 2n); then
   element k of the result, times the twiddle exp(-i pi k/(2n)), is
   y(k) = 2 sum_j x(j) cos(pi k (2j+1)/(2n)) for k = 0 to n-1, and for
   the sine -i times y(k-1) = 2 sum_j x(j) sin(pi k (2j+1)/(2n)) for
   k = 1 to n.  TW(d) points to the twiddles
   of dimension d, shaped to combine with the array along d. */
func rb_built(x, kind, ws, tw)
{
  dims = dimsof(x);
  rank = dims(1);
  cosine = (kind == "dct2");
  y = x;
  for (d = 1; d <= rank; ++d) {
    n = dims(d + 1);
    vdims = dims;
    vdims(d + 1) = 2*n;
    v = array(complex, vdims);
    dirs = array(0, rank);
    dirs(d) = 1;
    if (d == 1) {
      v(1:n, ..) = y;
      v(n+1:, ..) = cosine ? y(::-1, ..) : -y(::-1, ..);
      fft_inplace, v, dirs, setup=ws;
      y = cosine ? (v(1:n, ..)*(*tw(d))).re : -(v(2:n+1, ..)*(*tw(d))).im;
    } else if (d == rank) {
      v(.., 1:n) = y;
      v(.., n+1:) = cosine ? y(.., ::-1) : -y(.., ::-1);
      fft_inplace, v, dirs, setup=ws;
      y = cosine ? (v(.., 1:n)*(*tw(d))).re : -(v(.., 2:n+1)*(*tw(d))).im;
    } else if (rank == 3) {
      v(, 1:n, ) = y;
      v(, n+1:, ) = cosine ? y(, ::-1, ) : -y(, ::-1, );
      fft_inplace, v, dirs, setup=ws;
      y = cosine ? (v(, 1:n, )*(*tw(d))).re : -(v(, 2:n+1, )*(*tw(d))).im;
    } else {
      error, "rb_built: up to 3 dimensions";
    }
    v = [];
  }
  return y;
}

/* The fft workspace and the twiddles of rb_built for dimension list DIMS
   and KIND, made once per case as a careful user would: [ws, tw]. */
func rb_built_setup(dims, kind)
{
  rank = dims(1);
  ws = fft_setup(_(rank, 2*dims(2:)));
  tw = array(pointer, rank);
  for (d = 1; d <= rank; ++d) {
    n = dims(d + 1);
    k = indgen(0:n-1) + (kind == "dct2" ? 0 : 1);
    t = array(complex, _(d, (d > 1 ? array(1, d - 1) : []), n));
    t(*) = exp(-1i*pi*k/(2.0*n));
    tw(d) = &t;
  }
  return [&ws, &tw];
}

func rb_read(name, dims)
{
  x = array(double, dims);
  f = open(name, "rb");
  _read, f, 0, x;
  close, f;
  return x;
}

/* The cases, "LABEL STEM KIND N1 [N2 ...]": [label, stem, kind] and the
   dimension lists, [rank, lengths...] padded with zeros. */
func rb_cases(&names, &dims)
{
  lines = rdfile(rb_work + "/cases.txt");
  m = numberof(lines);
  names = array(string, 3, m);
  dims = array(0, 11, m);
  for (i = 1; i <= m; ++i) {
    w = strtok(lines(i), " ", 14);
    w = w(where(w));
    names(, i) = w(1:3);
    n = numberof(w) - 3;
    dims(1:n+1, i) = _(n, long(tonum(w(4:))));
  }
}

func rb_setup(void)
{
  if (rb_quick) {
    cases = [["4096", "q1"], ["64x64", "q2"], ["16^3", "q3"]];
    shapes = [[1, 4096, 0, 0], [2, 64, 64, 0], [3, 16, 16, 16]];
  } else {
    cases = [["65536", "c1"], ["512x512", "c2"], ["2048x2048", "c3"],
             ["128^3", "c4"]];
    shapes = [[1, 65536, 0, 0], [2, 512, 512, 0], [2, 2048, 2048, 0],
              [3, 128, 128, 128]];
  }
  f = create(rb_work + "/cases.txt");
  random_seed, 0.25;
  for (c = 1; c <= dimsof(cases)(3); ++c) {
    dims = shapes(1:shapes(1, c) + 1, c);
    x = random(dims) - 0.5;
    g = open(rb_work + "/" + cases(2, c) + ".x", "wb");
    _write, g, 0, x;
    close, g;
    for (k = 1; k <= 2; ++k) {
      kind = ["dct2", "dst2"](k);
      write, f, format="%s %s %s", cases(1, c), cases(2, c), kind;
      write, f, format=" %d", dims(2:);
      write, f, format="%s\n", "";
      op = morv_new(r2r=kind, dims=dims, planning=1);
      y = op(x);
      xs = x;
      op, xs;
    }
  }
  close, f;
  morv_export_wisdom, rb_wisdom;
}

func rb_error(a, b)
{
  if (anyof(dimsof(a) != dimsof(b))) return 1.0;
  return max(abs(a - b))/max(abs(b));
}

func rb_check(void)
{
  rb_cases, names, dims;
  f = create(rb_work + "/check.txt");
  bad = [];
  for (c = 1; c <= dimsof(names)(3); ++c) {
    label = names(1, c);
    stem = rb_work + "/" + names(2, c);
    kind = names(3, c);
    d = dims(1:dims(1, c) + 1, c);
    x0 = rb_read(stem + ".x", d);
    x = x0;
    op = morv_new(r2r=kind, dims=d, planning=1);
    y = op(x);
    what = " (" + label + " " + kind + ")";
    if (anyof(x != x0)) error, "r2r.i: y = op(x) changed x" + what;
    xs = x0;
    before = rb_address(xs);
    op, xs;
    if (rb_address(xs) != before) {
      error, "r2r.i: op, x did not transform x in its own storage" + what;
    }
    s = rb_built_setup(d, kind);
    against = ["op, x", "fft", "raw-in", "raw-out", "scipy"];
    err = [rb_error(xs, y), rb_error(rb_built(x0, kind, *s(1), *s(2)), y),
           rb_error(rb_read(stem + "." + kind + ".raw-in", d), y),
           rb_error(rb_read(stem + "." + kind + ".raw-out", d), y),
           rb_error(rb_read(stem + "." + kind + ".scipy", d), y)];
    write, f, format="%s %s %s %.3g\n", label, kind, against, err;
    if (anyof(err >= rb_tolerance)) {
      grow, bad, label + " " + kind + " against " +
        against(where(err >= rb_tolerance));
    }
  }
  close, f;
  if (numberof(bad)) {
    error, "r2r.i: y = op(x) differs from " + bad(1) + " (see check.txt)";
  }
}

/* The lines of file NAME, appended to file F with ROUND as a last
   column; NAME is then removed. */
func rb_append(f, name, round)
{
  lines = rdfile(name);
  remove, name;
  if (numberof(lines)) write, f, format="%s\t%d\n", lines, round;
}

/* Times the contenders of case LABEL and KIND on input X0, in turns, and
   appends their times to file F; RAW and SCIPY are the commands of the
   other two sides, which write their lines to file SIDE. */
func rb_time_case(f, label, kind, x0, raw, scipy, side)
{
  d = dimsof(x0);
  op = morv_new(r2r=kind, dims=d, planning=1);
  s = rb_built_setup(d, kind);
  ws = *s(1);
  tw = *s(2);
  who = ["op", "sub", "fft"];
  select = " --case '" + label + "' --kind " + kind + " --budget " +
    swrite(format="%g", rb_side_budget) + " '" + rb_work + "' > '" + side + "'";
  xs = x0;
  home = rb_address(xs);
  /* A warm-up call of each (which also makes the operator's plans from
     the wisdom) sets its burst length. */
  burst = array(1, 3);
  for (k = 1; k <= 3; ++k) {
    xs(*) = x0(*);   /* refilled in its own storage: xs stays unshared */
    y = [];
    t0 = rb_now();
    if (k == 1) y = op(x0);
    else if (k == 2) op, xs;
    else y = rb_built(x0, kind, ws, tw);
    t = rb_now() - t0;
    burst(k) = max((k == 3 ? 1 : 2), min(20, long(rb_burst_seconds/max(t, 1e-7))));
  }
  fft_done = fft_time = 0;
  for (round = 1; round <= rb_rounds; ++round) {
    for (j = 0; j < 5; ++j) {
      k = (round + j)%5 + 1;   /* who starts turns from round to round */
      if (k == 4) {
        system, raw + select;
        rb_append, f, side, round;
        continue;
      } else if (k == 5) {
        system, scipy + select;
        rb_append, f, side, round;
        continue;
      } else if (k == 3 && fft_done >= rb_fft_calls && fft_time >= rb_fft_seconds) {
        continue;
      }
      t = array(0.0, burst(k));
      for (b = 1; b <= burst(k); ++b) {
        y = [];
        if (k == 1) {
          t0 = rb_now();
          y = op(x0);
          t(b) = rb_now() - t0;
        } else if (k == 2) {
          xs(*) = x0(*);
          t0 = rb_now();
          op, xs;
          t(b) = rb_now() - t0;
          if (rb_address(xs) != home) {
            error, "r2r.i: op, x did not transform x in its own storage (" +
              label + " " + kind + ")";
          }
        } else {
          t0 = rb_now();
          y = rb_built(x0, kind, ws, tw);
          t(b) = rb_now() - t0;
        }
      }
      if (k == 3) {
        fft_done += burst(k);
        fft_time += sum(t);
      }
      write, f, format="%s\t%s\t%s\t%.9g\t%d\n", label, kind, who(k), t, round;
    }
  }
}

func rb_time(out, raw, python)
{
  raw = "'" + raw + "' --wisdom '" + rb_work + "/raw.wisdom' --own '" + rb_wisdom + "'";
  scipy = "'" + python + "' '" + rb_source + "/bench/r2r/r2r_scipy.py'";
  side = rb_work + "/side.txt";
  rb_cases, names, dims;
  f = open(out, "a");
  for (c = 1; c <= dimsof(names)(3); ++c) {
    d = dims(1:dims(1, c) + 1, c);
    x0 = rb_read(rb_work + "/" + names(2, c) + ".x", d);
    rb_time_case, f, names(1, c), names(3, c), x0, raw, scipy, side;
    fflush, f;
  }
  close, f;
}

if (rb_mode == "--setup") {
  rb_setup;
} else {
  morv_import_wisdom, rb_wisdom;
  if (rb_mode == "--check") {
    rb_check;
  } else if (rb_mode == "--time" && numberof(_b_argv) >= 8) {
    rb_time, _b_argv(6), _b_argv(7), _b_argv(8);
  } else {
    error, "r2r.i: MODE is --setup, --check or --time OUT RAW PYTHON";
  }
}
quit;
