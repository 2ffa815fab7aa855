/*
 * nufft.i --
 *
 * Times morv_nufft operators of type 1 and type 2 (and one type 3) on
 * 1e6 points, and the direct sum on a small case, for bench/nufft/run:
 *
 *   yorick -batch bench/nufft/nufft.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick]
 *
 * Every operator is first checked against the direct sum on a sample of
 * its points (type 1: a sample of modes over all points); a relative
 * error above twice the tolerance (or, with many modes, above the
 * rounding of k*x, 1e-15 times the largest mode count) stops the run.  Each case then runs
 * NCALLS calls after one call that plans; the median call is kept, with
 * the split the operator's times member gives for it.
 *
 * Output lines, tab-separated:
 *   case  label type d modes points tol width nthreads seconds
 *         spread_seconds fft_seconds rest_seconds sort_seconds error
 *   direct  seconds_per_term (one exp and one product: M*N terms)
 *   fftw  n1 n2 seconds (median of in-place calls op, z of a
 *         morv_new(planning=1) operator on n1 x n2 complex values)
 */

_nb_argv = get_argv();
if (numberof(_nb_argv) < 4) error, "usage: nufft.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick]";
plug_dir, _(_nb_argv(2) + "/", plug_dir());
include, _nb_argv(3) + "/morv_fftw3.i", 1;
nb_out = _nb_argv(4);
nb_quick = numberof(_nb_argv) >= 5 && _nb_argv(5) == "--quick";

func nb_now(void)
{
  t = array(0.0, 3);
  timer, t;
  return t(3);
}

/* The mode numbers of a dimension of N modes, centred. */
func nb_k(n) { return indgen(n) - 1 - n/2; }

/* The direct sum at a sample of the output (type 1: modes SEL of the
   flattened mode array; type 2: points SEL), for the check. */
func nb_check(type, dims, p, c, r, sel, sgn)
{
  d = dims(1);
  n = dims(2:);
  got = r(*)(sel);
  want = array(0i, numberof(sel));
  for (i = 1; i <= numberof(sel); ++i) {
    if (type == 1) {
      /* Mode number of flattened index sel(i). */
      q = sel(i) - 1;
      ph = 0.0;
      for (j = 1; j <= d; ++j) {
        kj = q % n(j) - n(j)/2;
        q /= n(j);
        ph += kj*p(, j);
      }
      want(i) = sum(c*exp(sgn*1i*ph));
    } else {
      ph = array(0.0, n(1), (d > 1 ? n(2) : 1), (d > 2 ? n(3) : 1));
      ph += nb_k(n(1))(, -, -)*p(sel(i), 1);
      if (d > 1) ph += nb_k(n(2))(-, , -)*p(sel(i), 2);
      if (d > 2) ph += nb_k(n(3))(-, -, )*p(sel(i), 3);
      want(i) = sum(c(*)*exp(sgn*1i*ph(*)));
    }
  }
  return sqrt(sum(abs(got - want)^2)/sum(abs(want)^2));
}

func nb_case(f, label, type, dims, m, tol, nthreads, ncalls, planning)
{
  d = dims(1);
  p = 2*pi*(random(m, d) - 0.5);
  t0 = nb_now();
  nop = morv_nufft(type, dims, x=p(, 1), y=(d > 1 ? p(, 2) : []),
                   z=(d > 2 ? p(, 3) : []), tol=tol, nthreads=nthreads,
                   planning=planning);
  tsort = nb_now() - t0;
  c = (type == 1) ? random(m) + 1i*random(m) : random(dims) + 1i*random(dims);
  r = nop(c);   /* plans */
  nsel = 20;
  sel = long(random(nsel)*numberof(r)) + 1;
  err = nb_check(type, dims, p, c, r, sel, -1);
  /* Rounding of k*x in both sums bounds what either can reach: about
     1e-16 times the largest mode number. */
  floor = 1e-15*max(dims(2:));
  if (err > max(2*tol, floor)) {
    error, swrite(format="%s: error %g above twice tol %g", label, err, tol);
  }
  times = array(0.0, ncalls);
  split = array(0.0, 3, ncalls);
  for (i = 1; i <= ncalls; ++i) {
    t0 = nb_now();
    r = nop(c);
    times(i) = nb_now() - t0;
    split(, i) = nop.times;
  }
  j = sort(times)((ncalls + 1)/2);
  write, f, format="case\t%s\t%d\t%d\t%s\t%d\t%g\t%d\t%d\t%g\t%g\t%g\t%g\t%g\t%g\n",
    label, type, d, pr1(dims(2:)), m, tol, nop.width, nop.nthreads, times(j),
    split(1, j), split(2, j), split(3, j), tsort, err;
  fflush, f;
}

f = create(nb_out);
/* The direct sum: M*N terms of exp and product, timed on a block. */
dm = nb_quick ? 500 : 2000;
dn = nb_quick ? 500 : 2000;
x = 2*pi*(random(dm) - 0.5);
c = random(dm) + 1i*random(dm);
k = nb_k(dn);
t0 = nb_now();
g = exp(-1i*k(, -)*x(-, ))(, +)*c(+);
write, f, format="direct\t%g\n", (nb_now() - t0)/(1.0*dm*dn);

/* One FFTW execute of 1000 x 1000 complex values (200 x 200 in a quick
   run) through a plain operator, the yardstick of the 2-D type 2 case. */
fn = nb_quick ? 200 : 1000;
fop = morv_new(planning=1, dims=[2, fn, fn]);
z0 = random(fn, fn) + 1i*random(fn, fn);
z = z0;
fop, z;   /* plans */
ft = array(0.0, 7);
for (i = 1; i <= numberof(ft); ++i) {
  z = z0;
  t0 = nb_now();
  fop, z;
  ft(i) = nb_now() - t0;
}
write, f, format="fftw\t%d\t%d\t%g\n", fn, fn, median(ft);
fop = z = z0 = [];

if (nb_quick) {
  M = 20000;
  cases = [["1-D", "1", "1", "20000", "", "", "1e-6"],
           ["2-D", "1", "2", "100", "100", "", "1e-6"],
           ["3-D", "1", "3", "20", "20", "20", "1e-6"]];
  ncalls = 3;
} else {
  M = 1000000;
  cases = [["1-D", "1", "1", "1000000", "", "", "1e-6"],
           ["1-D", "2", "1", "1000000", "", "", "1e-6"],
           ["2-D", "1", "2", "1000", "1000", "", "1e-6"],
           ["2-D", "2", "2", "1000", "1000", "", "1e-6"],
           ["3-D", "1", "3", "100", "100", "100", "1e-6"],
           ["3-D", "1", "3", "100", "100", "100", "2e-6"],
           ["3-D", "2", "3", "100", "100", "100", "1e-6"],
           ["1-D", "1", "1", "1000000", "", "", "1e-12"],
           ["3-D", "1", "3", "100", "100", "100", "1e-12"]];
  ncalls = 5;
}
for (i = 1; i <= dimsof(cases)(3); ++i) {
  row = cases(, i);
  type = 0; d = 0; tol = 0.0;
  sread, row(2), type; sread, row(3), d; sread, row(7), tol;
  dims = array(0, d + 1);
  dims(1) = d;
  for (j = 1; j <= d; ++j) { v = 0; sread, row(3 + j), v; dims(j + 1) = v; }
  nb_case, f, row(1), type, dims, M, tol, 1, ncalls, 1;
}
/* 1e5 points onto 1e5 modes, against the direct sum of 1e10 terms. */
if (!nb_quick) nb_case, f, "1-D", 1, [1, 100000], 100000, 1e-6, 1, ncalls, 1;
/* Threads: the 3-D type 1 on 4 threads. */
if (!nb_quick && morv_threads()) {
  nb_case, f, "3-D", 1, [3, 100, 100, 100], M, 1e-6, 4, ncalls, 1;
  nb_case, f, "2-D", 2, [2, 1000, 1000], M, 1e-6, 4, ncalls, 1;
}
close, f;
