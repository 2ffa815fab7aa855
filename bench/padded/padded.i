/* Padded and windowed operators against FFTW's own full plan, for
 * bench/padded/run:
 *   yorick -batch padded.i LIBDIR SOURCE OUT ROUND [--quick]
 * For each case of cases.txt, in one process and in turn within each
 * sweep: "padded", the padded operator on the small input (function
 * form: a new result); "fftw", FFTW's full plan on the padded array in
 * place (a plain operator of the same rigour on a complex variable,
 * op, g, which executes its in-place plan on g's storage; for a real
 * case the plain real operator's function form, FFTW's r2c plan into a
 * new array); "hand", the padded array built by hand, g(...) = x, and
 * the plain operator's function form, window cut out.  Every operator
 * is made with planning=1 and called once before the timing.  Writes
 * "case<TAB>who<TAB>seconds<TAB>round", the median of each.
 */
pb_argv = get_argv();
if (numberof(pb_argv) < 5) error, "usage: padded.i LIBDIR SOURCE OUT ROUND [--quick]";
pb_quick = anyof(pb_argv == "--quick");
plug_dir, _(pb_argv(2) + "/", plug_dir());
include, pb_argv(3) + "/morv_fftw3.i", 1;
pb_out = pb_argv(4);
pb_round = pb_argv(5);

func pb_now(void)
{
  t = array(0.0, 3);
  timer, t;
  return t(3);
}

func pb_list(s)
{
  v = array(0, 10);
  n = sread(strpart(s, strword(s, ",", 10)), v);
  return _(n, v(1:n));
}

/* The range of a small length N centred (or not) in a length P. */
func pb_place(n, p, centred)
{
  a = centred ? p/2 - n/2 + 1 : 1;
  return indgen(a:a + n - 1);
}

/* The padded array built by hand and the plain operator's call, the
   window cut out (the case's globals: rank, r, wr, full, P, real). */
func pb_hand(x)
{
  h = array((real ? 0.0 : 0i), P);
  if (rank == 2) h(*r(1), *r(2)) = x;
  else h(*r(1), *r(2), *r(3)) = x;
  y = full(h);
  if (full_window) return y;
  if (rank == 2) return y(*wr(1), *wr(2));
  return y(*wr(1), *wr(2), *wr(3));
}

f = open(pb_argv(3) + "/bench/padded/cases.txt");
lines = rdline(f, 100);
close, f;
lines = lines(where(lines != string(0) & strpart(lines, 1:1) != "#"));
out = open(pb_out, "a");
budget = pb_quick ? 0.2 : 1.0;
random_seed, 0.25;
for (i = 1; i <= numberof(lines); ++i) {
  w = strpart(lines(i), strword(lines(i), "|", 7));
  name = w(1);
  real = long(tonum(w(2)));
  D = pb_list(w(3)); P = pb_list(w(4)); W = pb_list(w(5));
  center = long(tonum(w(6)));
  if (pb_quick != (w(7) == "1")) continue;
  x = random(D) - 0.5;
  if (!real) x = x + 1i*(random(D) - 0.5);
  op = morv_new(size=P, window=W, center=center, real=real, planning=1);
  full = morv_new(dims=P, center=center, real=real, planning=1);
  g = array((real ? 0.0 : 0i), P);
  rank = D(1);
  r = array(pointer, 3);
  wr = array(pointer, 3);
  for (d = 1; d <= rank; ++d) {
    rd = pb_place(D(d + 1), P(d + 1), center & 2);
    r(d) = &rd;
    /* The window, of the centred spectrum, for the hand-made call (a
       real case's halved dimension: its first elements). */
    if (real && d == 1) wd = indgen(W(2)/2 + 1);
    else wd = pb_place(W(d + 1), P(d + 1), 1);
    wr(d) = &wd;
  }
  full_window = allof(W == P);
  /* The first calls plan; the results agree with the operator's. */
  y = op(x);
  yh = pb_hand(x);
  if (max(abs(y - yh)) > 1e-9*max(abs(yh))) error, name + ": padded and by hand differ";
  y = yh = [];
  if (real) y = full(g);
  else full, g;
  y = [];
  t = save(padded=[], fftw=[], hand=[]);
  t_end = pb_now() + budget;
  do {
    t0 = pb_now(); y = op(x); t1 = pb_now(); y = [];
    save, t, padded=_(t.padded, t1 - t0);
    t0 = pb_now();
    if (real) y = full(g);
    else full, g;
    t1 = pb_now(); y = [];
    save, t, fftw=_(t.fftw, t1 - t0);
    t0 = pb_now(); y = pb_hand(x); t1 = pb_now(); y = [];
    save, t, hand=_(t.hand, t1 - t0);
  } while (numberof(t.padded) < 5 || pb_now() < t_end);
  for (k = 1; k <= 3; ++k) {
    write, out, format="%s\t%s\t%.6g\t%s\n", name, t(*, k), median(t(noop(k))), pb_round;
  }
  op = full = g = x = [];
}
close, out;
quit;
