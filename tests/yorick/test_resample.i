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
