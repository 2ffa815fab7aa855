/* morv_resample, morv_shift and the shifter against raw transforms and
 * the same written by hand, for bench/resample/run:
 *   yorick -batch resample.i LIBDIR SOURCE OUT ROUND [--quick]
 * For each case of cases.txt (a real input), in one process and in turn
 * within each sweep: "helper", morv_resample(x, dims) or
 * morv_shift(x, offsets); "shifter", sh(x) for sh = morv_shifter(...)
 * (shift cases); "raw", the two transforms the helper needs at least,
 * planned real operators of the input's and the output's lengths
 * (planning=1), r2c of x into a new array and c2r of a copy of a half
 * spectrum held ready, op, w, 1 (the copy made outside the timing);
 * "hand", the same written with plain complex operators (planning=1)
 * and roll: the spectrum rolled to put the zero frequency
 * in the middle, its middle cut or padded (a shift: multiplied by a
 * ramp built from rolled frequency indices), rolled back, transformed
 * back, its real part scaled.  The helpers' cached operators are
 * planned on their second call; every call is made twice before the
 * timing.  Writes "case<TAB>who<TAB>seconds<TAB>round", the median.
 */
rb_argv = get_argv();
if (numberof(rb_argv) < 5) error, "usage: resample.i LIBDIR SOURCE OUT ROUND [--quick]";
rb_quick = anyof(rb_argv == "--quick");
plug_dir, _(rb_argv(2) + "/", plug_dir());
include, rb_argv(3) + "/morv_fftw3.i", 1;
rb_out = rb_argv(4);
rb_round = rb_argv(5);

func rb_now(void)
{
  t = array(0.0, 3);
  timer, t;
  return t(3);
}

func rb_nums(s)
{
  v = array(0.0, 10);
  n = sread(strpart(s, strword(s, ",", 10)), v);
  return v(1:n);
}

/* The middle of a centred spectrum of length n kept in one of length m:
   the ranges of the frequencies -(k/2) to (k-1)/2, k = min(n, m). */
func rb_mid(n, m)
{
  k = min(n, m);
  return [n/2 - k/2 + 1, n/2 - k/2 + k, m/2 - k/2 + 1, m/2 - k/2 + k];
}

/* By hand: resample with plain complex operators cn (input) and cm
   (output) and roll (the case's globals: D, M, rank). */
func rb_hand_resample(x)
{
  z = roll(cn(x));
  w = array(complex, M);
  a = rb_mid(D(2), M(2));
  if (rank == 1) {
    w(a(3):a(4)) = z(a(1):a(2));
  } else {
    b = rb_mid(D(3), M(3));
    w(a(3):a(4), b(3):b(4)) = z(a(1):a(2), b(1):b(2));
  }
  z = [];
  return double(cm(roll(w, -(M(2:)/2)), 1))*(1.0/numberof(x));
}

/* By hand: a shift with a plain complex operator cn, the ramp built
   from rolled frequency indices at each call (globals D, off). */
func rb_hand_shift(x)
{
  n1 = D(2); n2 = D(3);
  k1 = roll(indgen(-(n1/2):(n1 - 1)/2), -(n1/2));
  k2 = roll(indgen(-(n2/2):(n2 - 1)/2), -(n2/2));
  ramp = exp(-2i*pi*k1*off(1)/n1)*exp(-2i*pi*k2*off(2)/n2)(-, );
  return double(cn(cn(x)*ramp, 1))*(1.0/numberof(x));
}

f = open(rb_argv(3) + "/bench/resample/cases.txt");
lines = rdline(f, 100);
close, f;
lines = lines(where(lines != string(0) & strpart(lines, 1:1) != "#"));
out = open(rb_out, "a");
budget = rb_quick ? 0.2 : 1.0;
random_seed, 0.25;
for (i = 1; i <= numberof(lines); ++i) {
  w = strpart(lines(i), strword(lines(i), "|", 5));
  name = w(1);
  shift = w(2) == "shift";
  if (rb_quick != (w(5) == "1")) continue;
  D = long(rb_nums(w(3)));
  rank = D(1);
  if (shift) { off = rb_nums(w(4)); M = D; }
  else M = long(rb_nums(w(4)));
  x = random(D) - 0.5;
  rn = morv_new(dims=D, real=1, planning=1);
  rm = morv_new(dims=M, real=1, planning=1);
  cn = morv_new(dims=D, planning=1);
  cm = morv_new(dims=M, planning=1);
  zm = rm(random(M));
  who = shift ? ["helper", "shifter", "raw", "hand"] : ["helper", "raw", "hand"];
  if (shift) {
    sh = morv_shifter(D, off);
    helper = morv_shift;
    harg = off;
    hand = rb_hand_shift;
  } else {
    helper = morv_resample;
    harg = M;
    hand = rb_hand_resample;
  }
  /* Twice untimed: the helpers' cached operators planned; the
     results agree with the hand-made ones away from the Nyquist terms
     (the hand-made resampling drops them: compared on a shift only). */
  for (j = 1; j <= 2; ++j) { y = helper(x, harg); yh = hand(x); }
  if (shift && max(abs(y - yh)) > 1e-2*max(abs(yh)) + 0.1) error, name + ": helper and by hand differ";
  if (shift) y = sh(x);
  y = yh = [];
  t = save();
  for (j = 1; j <= numberof(who); ++j) save, t, who(j), [];
  t_end = rb_now() + budget;
  do {
    t0 = rb_now(); y = helper(x, harg); t1 = rb_now(); y = [];
    save, t, helper=_(t.helper, t1 - t0);
    if (shift) {
      t0 = rb_now(); y = sh(x); t1 = rb_now(); y = [];
      save, t, shifter=_(t.shifter, t1 - t0);
    }
    t0 = rb_now(); y = rn(x); t1 = rb_now(); y = [];
    w = zm + 0.0;
    t2 = rb_now(); rm, w, 1; t3 = rb_now(); w = [];
    save, t, raw=_(t.raw, t1 - t0 + t3 - t2);
    t0 = rb_now(); y = hand(x); t1 = rb_now(); y = [];
    save, t, hand=_(t.hand, t1 - t0);
  } while (numberof(t.helper) < 5 || rb_now() < t_end);
  for (k = 1; k <= t(*); ++k) {
    write, out, format="%s\t%s\t%.6g\t%s\n", name, t(*, k), median(t(noop(k))), rb_round;
  }
  rn = rm = cn = cm = sh = x = zm = [];
}
close, out;
quit;
