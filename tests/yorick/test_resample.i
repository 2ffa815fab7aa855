/* morv_resample and morv_shift.  Oracles: periodic signals of known
 * frequencies evaluated directly on the new grid or at the shifted
 * times (sums of cosines and sines computed here), and Yorick's roll for
 * integer shifts.
 */

tol = 1e-11;

/* A periodic signal of length N with the frequencies K (cycles per N
   samples), amplitudes A and phases P, at the (real) times T in samples;
   complex with an imaginary part of other phases when CPLX. */
func rs_signal(n, k, a, p, t, cplx)
{
  s = array(0.0, dimsof(t));
  for (i = 1; i <= numberof(k); ++i) s += a(i)*cos(2*pi*k(i)*t/n + p(i));
  if (!cplx) return s;
  z = s + 0i;
  for (i = 1; i <= numberof(k); ++i) z += 1i*a(i)*sin(2*pi*k(i)*t/n + 2*p(i));
  return z;
}

/* ---- morv_resample, 1-D: band-limited signals land on the new grid ----
   Cases: old length, new length, frequencies (below half the shorter
   length), complex. */
rs_cases = _lst(
  _lst(8, 16, [0, 1, 3], 0), _lst(9, 20, [0, 2, 4], 0), _lst(16, 10, [1, 4], 0),
  _lst(15, 7, [0, 3], 0), _lst(12, 12, [2, 5], 0), _lst(10, 31, [1, 4], 1),
  _lst(20, 9, [0, 1, 4], 1), _lst(6, 1, [0], 0), _lst(1, 5, [0], 0));
for (l = rs_cases; !is_void(l); l = _cdr(l)) {
  c = _car(l);
  n = _car(c, 1); m = _car(c, 2); k = _car(c, 3); cplx = _car(c, 4);
  a = 0.5 + indgen(numberof(k));
  p = 0.3*indgen(numberof(k));
  x = rs_signal(n, k, a, p, double(indgen(0:n-1)), cplx);
  want = rs_signal(n, k, a, p, indgen(0:m-1)*double(n)/m, cplx);
  y = morv_resample(x, [1, m]);
  t_close, y, want, tol, swrite(format="resample %d to %d, complex %d", n, m, cplx);
  t_ok, structof(y) == (cplx ? complex : double),
    swrite(format="resample %d to %d: result type %s", n, m, typeof(y));
}

/* The Nyquist term: split into +-n/2 when padding, so that (-1)^t
   becomes cos(pi t') on the finer grid; cutting to an even length adds
   the two terms of frequency m/2, which sample as (-1)^j. */
t_close, morv_resample(double((-1)^indgen(0:7)), [1, 16]),
  cos(pi*indgen(0:15)/2.0), tol, "Nyquist term split when padding";
t_close, morv_resample(cos(2*pi*3*indgen(0:11)/12.0), [1, 6]),
  double((-1)^indgen(0:5)), tol, "Nyquist terms added when cutting";
t_close, morv_resample((-1)^indgen(0:7) + 0i, [1, 12]),
  cos(pi*indgen(0:11)*8/12.0) + 0i, tol, "complex Nyquist term split";

/* 2-D, a product of 1-D signals; integer input; one dimension kept. */
n1 = 6; n2 = 9; m1 = 14; m2 = 5;
t1 = double(indgen(0:n1-1)); t2 = double(indgen(0:n2-1));
x = rs_signal(n1, [1, 2], [1.0, 0.5], [0.2, 0.7], t1, 0)*
  rs_signal(n2, [0, 2], [0.3, 1.0], [0.0, 0.4], t2, 0)(-, );
want = rs_signal(n1, [1, 2], [1.0, 0.5], [0.2, 0.7], indgen(0:m1-1)*double(n1)/m1, 0)*
  rs_signal(n2, [0, 2], [0.3, 1.0], [0.0, 0.4], indgen(0:m2-1)*double(n2)/m2, 0)(-, );
t_close, morv_resample(x, [2, m1, m2]), want, tol, "resample 2-D";
want = rs_signal(n1, [1, 2], [1.0, 0.5], [0.2, 0.7], t1, 0)*
  rs_signal(n2, [0, 2], [0.3, 1.0], [0.0, 0.4], indgen(0:m2-1)*double(n2)/m2, 0)(-, );
t_close, morv_resample(x, [2, n1, m2]), want, tol, "resample 2-D, first dimension kept";
xi = [3, -1, 4, 1, -5, 9];
t_close, morv_resample(xi, [1, 6]), double(xi), tol, "integer input, same length";
t_close, morv_resample(morv_resample(xi, [1, 13]), [1, 6]), double(xi), tol,
  "integer input there and back";

/* ---- morv_shift ------------------------------------------------------ */
/* Integer offsets: roll. */
x = random(7, 6) - 0.5;
z = x + 1i*random(7, 6);
for (o = -3; o <= 4; ++o) {
  t_close, morv_shift(x, [o, 2 - o]), roll(x, [o, 2 - o]), tol,
    swrite(format="shift [%d,%d]", o, 2 - o);
  t_close, morv_shift(z, [o, -o]), roll(z, [o, -o]), tol,
    swrite(format="complex shift [%d,%d]", o, -o);
}
t_close, morv_shift(indgen(5), 2), double(roll(indgen(5), 2)), tol, "integer input";
t_close, morv_shift(x, 1), roll(x, [1, 1]), tol, "a scalar offset for every dimension";
/* Fractional offsets: a band-limited signal at the shifted times, for
   odd and even lengths, the Nyquist term included for an even one
   (whose real part cos(pi (t - o)) is what the cos(pi o) factor keeps). */
for (n = 7; n <= 8; ++n) {
  k = n == 8 ? [0, 1, 3, 4] : [0, 1, 3];
  a = [0.5, 1.0, 0.7, 0.4](1:numberof(k));
  p = [0.0, 0.3, 1.1, 0.0](1:numberof(k));
  t = double(indgen(0:n-1));
  for (o = -1.3; o <= 2.0; o += 0.85) {
    y = morv_shift(rs_signal(n, k, a, p, t, 0), o);
    want = rs_signal(n, k, a, p, t - o, 0);
    if (n == 8) want -= a(4)*cos(pi*(t - o) + p(4)) - a(4)*cos(pi*o)*cos(pi*t + p(4));
    t_close, y, want, tol, swrite(format="shift length %d by %g", n, o);
    t_ok, structof(y) == double, "shift of a real array is real";
  }
  z = rs_signal(n, k(1:3), a(1:3), p(1:3), t, 1);
  t_close, morv_shift(z, 0.4), rs_signal(n, k(1:3), a(1:3), p(1:3), t - 0.4, 1), tol,
    swrite(format="complex shift length %d", n);
}
/* A complex array's Nyquist term takes the mean of its two ramps too. */
t = indgen(0:7);
t_close, morv_shift((-1)^t + 1i*(-1)^t, 0.3), (1 + 1i)*cos(0.3*pi)*(-1)^t, tol,
  "complex Nyquist term";

/* Shifts compose (for an odd length: an even one's Nyquist term is
   scaled by cos(pi offset), which does not). */
x = random(11) - 0.5;
t_close, morv_shift(morv_shift(x, 0.3), 1.45), morv_shift(x, 1.75), tol, "shifts compose";

/* ---- Errors ----------------------------------------------------------- */
rs_bad = [
  ["morv_resample(\"a\", [1,4])", "morv_resample: expecting a numeric array, got \"a\""],
  ["morv_resample(random(4), [2,8,8])",
   "morv_resample: expecting a dimension list of the input's rank with lengths at least 1, got [2,8,8]"],
  ["morv_resample(random(4), [1,0])",
   "morv_resample: expecting a dimension list of the input's rank with lengths at least 1, got [1,0]"],
  ["morv_resample(random(4), [1,4.0])",
   "morv_resample: expecting a dimension list of the input's rank with lengths at least 1, got [1,4]"],
  ["morv_shift([], 1)", "morv_shift: expecting a numeric array, got nil"],
  ["morv_shift(random(4, 4), [1,2,3])",
   "morv_shift: expecting one real offset per dimension or a scalar, got [1,2,3]"],
  ["morv_shift(random(4), 1i)",
   "morv_shift: expecting one real offset per dimension or a scalar, got 0+1i"]];
for (i = 1; i <= dimsof(rs_bad)(3); ++i) {
  t_error, "y = " + rs_bad(1, i) + ";", rs_bad(2, i);
}

/* ---- morv_resample, ranks 3 and 4: products of 1-D signals ------------
   Cases: old lengths, new lengths, complex; the frequencies below half of
   the shorter length of each dimension, even lengths cut and padded (the
   Nyquist planes), one dimension kept. */
rs_nd = _lst(
  _lst([3, 6, 5, 8], [3, 9, 4, 6], 0), _lst([3, 8, 7, 4], [3, 5, 10, 8], 1),
  _lst([4, 4, 6, 3, 5], [4, 6, 4, 3, 8], 0), _lst([4, 5, 4, 6, 2], [4, 8, 6, 4, 3], 1));
for (l = rs_nd; !is_void(l); l = _cdr(l)) {
  c = _car(l);
  dn = _car(c, 1); dm = _car(c, 2); cplx = _car(c, 3);
  x = want = 1.0;
  for (d = 1; d <= dn(1); ++d) {
    n = dn(d + 1); m = dm(d + 1);
    k = indgen(0:(min(n, m) - 1)/2);
    a = 0.6 + 0.3*indgen(numberof(k)); p = 0.4*indgen(numberof(k)) + 0.1*d;
    shape = array(1, dn(1) + 1); shape(1) = dn(1);
    shape(d + 1) = n;
    x = x*reform(rs_signal(n, k, a, p, double(indgen(0:n-1)), cplx), shape);
    shape(d + 1) = m;
    want = want*reform(rs_signal(n, k, a, p, indgen(0:m-1)*double(n)/m, cplx), shape);
  }
  y = morv_resample(x, dm);
  t_close, y, want, tol, "resample " + pr1(dn) + " to " + pr1(dm);
  t_ok, allof(dimsof(y) == dm) && structof(y) == (cplx ? complex : double),
    "resample " + pr1(dn) + ": shape and type";
}

/* ---- morv_shifter, the operator form ---------------------------------
   Against morv_shift for fractional offsets and against roll for integer
   ones, real and complex shifters, odd and even lengths, repeated calls
   on new arrays (the kept ramp and plans serve each). */
rs_sh = _lst(
  _lst([2, 8, 6], [0.3, -2.7], 1), _lst([2, 7, 9], [1.25, 0.5], 1),
  _lst([1, 16], 3.4, 1), _lst([3, 4, 5, 6], [0.5, -1.5, 2.2], 1),
  _lst([2, 8, 6], [0.3, -2.7], 0), _lst([1, 9], -0.6, 0));
for (l = rs_sh; !is_void(l); l = _cdr(l)) {
  c = _car(l);
  dd = _car(c, 1); off = _car(c, 2); real = _car(c, 3);
  sh = morv_shifter(dd, off, real=real);
  lab = swrite(format="shifter %s by %s, real=%d", pr1(dd), pr1(off), real);
  for (i = 1; i <= 2; ++i) {
    x = random(dd) - 0.5;
    y = sh(x);
    t_close, y, morv_shift(x, off), tol, lab;
    t_ok, structof(y) == double, lab + ": a real array gives a real result";
    if (!real) {
      z = x + 1i*(random(dd) - 0.5);
      t_close, sh(z), morv_shift(z, off), tol, lab + ", complex array";
    }
  }
}
x = random(9, 8) - 0.5;
z = x + 1i*random(9, 8);
for (o = -4; o <= 5; o += 3) {
  t_close, morv_shifter([2, 9, 8], [o, 1 - o])(x), roll(x, [o, 1 - o]), tol,
    swrite(format="shifter [%d,%d] is roll", o, 1 - o);
  t_close, morv_shifter([2, 9, 8], [-o, o], real=0)(z), roll(z, [-o, o]), tol,
    swrite(format="complex shifter [%d,%d] is roll", -o, o);
}
sh = morv_shifter([1, 6], 2);
t_close, sh(indgen(6)), double(roll(indgen(6), 2)), tol, "shifter of an integer array";
t_ok, sh.data.op.planning == 1 && structof(sh.data.ramp) == complex &&
  numberof(sh.data.ramp) == 4, "shifter keeps a planned real operator and the half ramp";

rs_shbad = [
  ["morv_shifter([1,0], 1)",
   "morv_shifter: expecting a dimension list of rank at least 1 with lengths at least 1, got [1,0]"],
  ["morv_shifter(8, 1)",
   "morv_shifter: expecting a dimension list of rank at least 1 with lengths at least 1, got 8"],
  ["morv_shifter([2,4,4], [1,2,3])",
   "morv_shifter: expecting one real offset per dimension or a scalar, got [1,2,3]"],
  ["morv_shifter([1,6], 1)(random(7))",
   "morv_shifter: expecting a numeric array of dimension list [1,6], got dimension list [1,7]"],
  ["morv_shifter([1,6], 1)(\"a\")",
   "morv_shifter: expecting a numeric array of dimension list [1,6], got \"a\""],
  ["morv_shifter([1,6], 1)(random(6) + 0i)",
   "morv_shifter: expecting a real array for a real shifter (real=0 for a complex one), got a complex array"]];
for (i = 1; i <= dimsof(rs_shbad)(3); ++i) {
  t_error, "y = " + rs_shbad(1, i) + ";", rs_shbad(2, i);
}
