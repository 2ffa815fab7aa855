/*
 * conv.i --
 *
 * Convolutions of real data with a real kernel, mode "same", by the
 * package's convolver and by the other ways to compute them, for
 * bench/convolution/run: each contender's result is checked against the
 * others, then all are timed side by side in one run.
 *
 *   yorick -batch bench/convolution/conv.i LIB_DIR SOURCE_DIR WORK OUT RAW PYTHON
 *                              [--quick] [--rounds N]
 *
 * The contenders, WHO in the output:
 *   cv      y = cv(x), cv = morv_convolver(k, dimsof(x), mode="same",
 *           planning=1) made once (y dropped, untimed, before each call)
 *   sub     cv, x on a variable that no other name shares, refilled
 *           untimed in its own storage before each call (checked to stay
 *           in that storage)
 *   convoln Yorick's convoln(x, k) (k(,,-) for the stack of images); in
 *           the first two rounds only, one call each, when a call takes
 *           more than a second
 *   ex      a plain real operator on zero-padded arrays, the way of the
 *           package's first convolution example (cb_fft_convolve: a real
 *           morv_new operator made by each call for the padded arrays,
 *           both spectra, the full convolution), then the "same" window
 *           taken out; 2-D cases only
 *   exk     the same with the operator (planning=1) and the kernel's
 *           spectrum made once; 2-D cases only
 *   raw-... FFTW alone, in the process RAW (bench/convolution/conv_raw.cpp), which
 *           reads the package's wisdom for its "own" plans
 *   scipy   scipy.signal.fftconvolve, in a process of PYTHON running
 *           bench/convolution/conv_scipy.py
 * RAW and the Python script run beside this process for the whole run,
 * each reading its commands from a FIFO in WORK and answering on a pipe,
 * so that only one contender runs at a time.  In each of N rounds
 * (default 10, 2 with --quick) every case has every contender take a
 * turn, a burst of calls of about 40 ms (at least one call, at most
 * 200), in an order that turns from round to round; a burst's first
 * call is not counted when it is shorter than 0.1 s (a warm-up).
 *
 * Writes WORK/check.txt, "LABEL<TAB>WHO<TAB>ERROR<TAB>ERROR", the
 * largest difference from y = cv(x), then from scipy's result, over
 * that result's largest magnitude (see the check below for what an
 * error of 1e-10 or more does; those of the package's contenders go to
 * WORK/wrong.txt); WORK/cases.txt and WORK/morv.wisdom as the other
 * processes read them; and OUT, one line per timed call,
 * "LABEL<TAB>WHO<TAB>SECONDS<TAB>ROUND".
 * --quick uses smaller cases, to try the benchmark out.
 */

_b_argv = get_argv();
if (numberof(_b_argv) < 7) {
  error, "usage: conv.i LIB_DIR SOURCE_DIR WORK OUT RAW PYTHON [--quick] [--rounds N]";
}
plug_dir, _(_b_argv(2) + "/", plug_dir());
include, _b_argv(3) + "/morv_fftw3.i", 1;
cb_source = _b_argv(3);
cb_work = _b_argv(4);
cb_out = _b_argv(5);
cb_raw = _b_argv(6);
cb_python = _b_argv(7);
cb_quick = anyof(_b_argv == "--quick");
cb_rounds = cb_quick ? 2 : 10;
_b_k = where(_b_argv == "--rounds");
if (numberof(_b_k)) {
  _b_k = _b_k(1);
  if (numberof(_b_argv) < _b_k + 1 || sread(_b_argv(_b_k + 1), cb_rounds) != 1 ||
      cb_rounds < 1) {
    error, "conv.i: --rounds needs a positive count";
  }
}
cb_burst = 0.04;      /* seconds per contender and round, at least one call */
cb_max_calls = 200;   /* and at most this many */
cb_warm = 0.1;        /* the first call of a burst, when shorter, is not
                         counted: it pays for what the turn before it
                         left in the caches (or for a core change) */
cb_slow = 1.0;        /* a convoln call longer than this runs in two rounds */
cb_tolerance = 1e-10;

/* The full linear convolution of the 2-D arrays A and B as the
   package's first convolution example computed it: one real operator made
   for the padded lengths, both arrays zero padded, the product of their
   half spectra transformed back with job 2 (which divides by N). */
func cb_fft_convolve(a, b)
{
  na = dimsof(a);
  nb = dimsof(b);
  m1 = na(2) + nb(2) - 1;
  m2 = na(3) + nb(3) - 1;
  n1 = morv_best_dim(m1);
  n2 = morv_best_dim(m2);
  op = morv_new(real=1, dims=[2, n1, n2]);
  pa = array(0.0, n1, n2);
  pa(1:na(2), 1:na(3)) = a;
  pb = array(0.0, n1, n2);
  pb(1:nb(2), 1:nb(3)) = b;
  c = op(op(pa) * op(pb), 2);
  return c(1:m1, 1:m2);
}

func cb_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

func cb_address(&x)
{
  return print(&x)(1);
}

func cb_error(a, b)
{
  return max(abs(a - b))/max(abs(b));
}

/* " N1 N2 ...", the integers of V. */
func cb_join(v)
{
  s = "";
  for (i = 1; i <= numberof(v); ++i) s += swrite(format=" %d", v(i));
  return s;
}

func cb_write_doubles(name, x)
{
  f = open(name, "wb");
  _write, f, 0, x;
  close, f;
}

func cb_read_doubles(name, dims)
{
  y = array(double, dims);
  f = open(name, "rb");
  _read, f, 0, y;
  close, f;
  return y;
}

/* One case: LABEL, data lengths N, kernel lengths K (as given to the
   convolver), ALONG (nil: every dimension). */
func cb_case(label, n, k, along)
{
  return save(label=label, n=n, kn=k, along=along);
}

cb_cases = save();
if (cb_quick) {
  save, cb_cases, string(0), cb_case("512x512:64x64", [512, 512], [64, 64]);
  save, cb_cases, string(0), cb_case("128x128:9x9", [128, 128], [9, 9]);
  save, cb_cases, string(0), cb_case("64^3:9^3", [64, 64, 64], [9, 9, 9]);
  save, cb_cases, string(0), cb_case("16@64x64:9x9", [64, 64, 16], [9, 9], [1, 2]);
} else {
  save, cb_cases, string(0), cb_case("2048x2048:64x64", [2048, 2048], [64, 64]);
  save, cb_cases, string(0), cb_case("512x512:9x9", [512, 512], [9, 9]);
  save, cb_cases, string(0), cb_case("256^3:9^3", [256, 256, 256], [9, 9, 9]);
  save, cb_cases, string(0), cb_case("64@256x256:9x9", [256, 256, 64], [9, 9], [1, 2]);
}
cb_n = cb_cases(*);

/* ---- set-up: data, kernels, convolvers and their plans ---- */
random_seed, 0.375;
cases_file = create(cb_work + "/cases.txt");
for (c = 1; c <= cb_n; ++c) {
  e = cb_cases(noop(c));
  rank = numberof(e.n);
  x = random(_(rank, e.n)) - 0.5;
  k = random(_(numberof(e.kn), e.kn));
  k /= sum(k);
  cv = morv_convolver(k, dimsof(x), mode="same", planning=1, along=e.along);
  y = cv(x);                          /* the backward plan */
  /* The kernel's lengths on every dimension, 1 on a batch one. */
  kfull = array(1, rank);
  conv = array(1, rank);
  if (!is_void(e.along)) {
    conv(*) = 0;
    conv(e.along) = 1;
  }
  kfull(where(conv)) = e.kn;
  stem = swrite(format="case%d", c);
  cb_write_doubles, cb_work + "/" + stem + ".x", x;
  cb_write_doubles, cb_work + "/" + stem + ".k", k;
  write, cases_file, format="%s %s %d%s%s%s%s\n", e.label, stem, rank,
    cb_join(e.n), cb_join(kfull), cb_join(cv.pdims(2:)), cb_join(conv);
  kc = (rank == numberof(e.kn)) ? k : k(.., -);   /* convoln's kernel */
  save, e, x=x, k=k, kc=kc, cv=cv, stem=stem, conv=conv;
}
close, cases_file;
/* The convolvers' plans, for the "own" plans of RAW. */
morv_export_wisdom, cb_work + "/morv.wisdom";

/* The example's way with the operator and the kernel's spectrum kept:
   padded to morv_best_dim(na+nb-1), which is the convolver's padding. */
for (c = 1; c <= cb_n; ++c) {
  e = cb_cases(noop(c));
  if (numberof(e.n) != 2) continue;
  pd = e.cv.pdims;
  op = morv_new(real=1, dims=pd, planning=1);
  pb = array(0.0, pd);
  kn = e.kn;
  pb(1:kn(1), 1:kn(2)) = e.k;
  off = (1 + kn)/2;                  /* the window of "same", from 1 */
  save, e, exop=op, exspec=op(pb), exoff=off, expd=pd;
}

func cb_ex(e)
{
  c = cb_fft_convolve(e.x, e.k);
  o = e.exoff;
  n = e.n;
  return c(o(1):o(1)+n(1)-1, o(2):o(2)+n(2)-1);
}

func cb_exk(e)
{
  n = e.n;
  pa = array(0.0, e.expd);
  pa(1:n(1), 1:n(2)) = e.x;
  op = e.exop;
  c = op(op(pa)*e.exspec, 2);
  o = e.exoff;
  return c(o(1):o(1)+n(1)-1, o(2):o(2)+n(2)-1);
}

/* ---- the other processes ---- */

/* A process running COMMAND with its standard input from a new FIFO in
   WORK: returns save(cmd=, reply=), after its "ready" line. */
func cb_start(name, command)
{
  fifo = cb_work + "/" + name + ".fifo";
  system, "mkfifo '" + fifo + "'";
  reply = popen(command + " < '" + fifo + "'", 0);
  cmd = open(fifo, "w");
  line = rdline(reply);
  if (line != "ready") error, "conv.i: " + name + " did not start: " + pr1(line);
  return save(name=name, cmd=cmd, reply=reply);
}

/* Sends LINE to process P; returns the lines of its answer before
   "done". */
func cb_ask(p, line)
{
  write, p.cmd, format="%s\n", line;
  fflush, p.cmd;
  lines = [];
  for (;;) {
    l = rdline(p.reply);
    if (!l) error, "conv.i: " + p.name + " ended on " + line;
    if (l == "done") break;
    grow, lines, l;
  }
  return lines;
}

/* Asks process P to end; it does once its last reference is dropped. */
func cb_stop(p)
{
  write, p.cmd, format="%s\n", "quit";
  fflush, p.cmd;
}

write, format="%s\n", "conv.i: FFTW alone plans every case (FFTW_MEASURE)";
raw = cb_start("raw", "'" + cb_raw + "' --own '" + cb_work + "/morv.wisdom' '" +
               cb_work + "'");
scipy = cb_start("scipy", "'" + cb_python + "' '" + cb_source +
                 "/bench/convolution/conv_scipy.py' '" + cb_work + "'");

/* ---- the check: every contender against y = cv(x) and scipy ---- */
/* Each case's results are set against y = cv(x) and against scipy's,
   which owes the package nothing.  convoln and FFTW alone must agree
   with scipy, else the benchmark itself is wrong and stops here; a
   contender that computes with the package (cv, sub, ex, exk) and
   differs from scipy is a fault of the package: it goes to
   WORK/wrong.txt, and its case is timed all the same (its calls do the
   same work). */
check = create(cb_work + "/check.txt");
wrong = create(cb_work + "/wrong.txt");
write, format="%s\n", "conv.i: results against y = cv(x) and against scipy";
for (c = 1; c <= cb_n; ++c) {
  e = cb_cases(noop(c));
  x0 = e.x;
  cv = e.cv;
  res = save();
  y = cv(x0);
  if (anyof(x0 != e.x)) error, "conv.i: y = cv(x) changed x";
  save, res, "cv", y;
  xs = x0;
  a = cb_address(xs);
  cv, xs;
  if (cb_address(xs) != a) error, "conv.i: cv, x left its storage on " + e.label;
  save, res, "sub", xs;
  t0 = cb_now();
  save, res, "convoln", convoln(x0, e.kc);
  save, e, tconvoln=cb_now() - t0;
  lines = cb_ask(raw, "check " + e.label);
  save, res, "raw", cb_read_doubles(cb_work + "/" + e.stem + ".raw", dimsof(y));
  own = strmatch(lines(1), "\tyes");
  save, e, own=own;
  if (own) save, res, "raw-own", cb_read_doubles(cb_work + "/" + e.stem + ".own", dimsof(y));
  cb_ask, scipy, "check " + e.label;
  ys = cb_read_doubles(cb_work + "/" + e.stem + ".scipy", dimsof(y));
  save, res, "scipy", ys;
  if (numberof(e.n) == 2) {
    save, res, "ex", cb_ex(e);
    save, res, "exk", cb_exk(e);
  }
  for (i = 1; i <= res(*); ++i) {
    who = res(*, i);
    v = res(noop(i));
    ecv = cb_error(v, y);
    esc = cb_error(v, ys);
    write, check, format="%s\t%s\t%.3g\t%.3g\n", e.label, who, ecv, esc;
    write, format="  %-18s %-8s against cv %-10.3g against scipy %.3g\n",
      e.label, who, ecv, esc;
    if (esc < cb_tolerance) continue;
    if (anyof(who == ["convoln", "raw", "raw-own"])) {
      error, "conv.i: " + who + " differs from scipy on " + e.label;
    }
    write, wrong, format="%s\t%s\t%.3g\n", e.label, who, esc;
    write, format="  ** %s of the package differs from scipy on %s\n", who, e.label;
  }
  res = y = ys = xs = [];
}
close, check;
close, wrong;

/* ---- the timings ---- */
samples = create(cb_out);

/* A burst of contender WHO on case E in round R: calls for about
   cb_burst seconds, at least one, each written to the output. */
func cb_burst_of(e, who, r)
{
  extern samples;
  if (who == "raw" || who == "scipy") {
    p = (who == "raw") ? raw : scipy;
    lines = cb_ask(p, swrite(format="time %s %g %g", e.label, cb_burst, cb_warm));
    write, samples, format="%s\t%d\n", lines, r;
    return;
  }
  cv = e.cv;
  y = [];
  x = e.x;
  kc = e.kc;
  if (who == "sub") {
    xs = x;
    a = cb_address(xs);
  }
  calls = 0;
  first = 1;
  start = cb_now();
  for (;;) {
    if (who == "cv") {
      y = [];
      t0 = cb_now();
      y = cv(x);
      t1 = cb_now();
    } else if (who == "sub") {
      xs(*) = x(*);
      t0 = cb_now();
      cv, xs;
      t1 = cb_now();
      if (cb_address(xs) != a) error, "conv.i: cv, x left its storage on " + e.label;
    } else if (who == "convoln") {
      y = [];
      t0 = cb_now();
      y = convoln(x, kc);
      t1 = cb_now();
    } else if (who == "ex") {
      y = [];
      t0 = cb_now();
      y = cb_ex(e);
      t1 = cb_now();
    } else {
      y = [];
      t0 = cb_now();
      y = cb_exk(e);
      t1 = cb_now();
    }
    if (first && t1 - t0 < cb_warm) {    /* the warm-up call */
      first = 0;
      start = t1;
      continue;
    }
    first = 0;
    write, samples, format="%s\t%s\t%.9g\t%d\n", e.label, who, t1 - t0, r;
    if (++calls >= cb_max_calls || t1 - start >= cb_burst) break;
  }
}

write, format="conv.i: %d rounds\n", cb_rounds;
for (r = 1; r <= cb_rounds; ++r) {
  t_round = cb_now();
  for (c = 1; c <= cb_n; ++c) {
    e = cb_cases(noop(c));
    who = ["cv", "sub", "raw", "scipy"];
    if (numberof(e.n) == 2) grow, who, ["ex", "exk"];
    if (e.tconvoln <= cb_slow || r <= 2) grow, who, "convoln";
    m = numberof(who);
    who = who(1 + (indgen(0:m-1) + r - 1) % m);   /* turns round by round */
    for (i = 1; i <= m; ++i) cb_burst_of, e, who(i), r;
  }
  fflush, samples;
  write, format="  round %d: %.1f s\n", r, cb_now() - t_round;
}
close, samples;
cb_stop, raw;
cb_stop, scipy;
raw = scipy = [];
