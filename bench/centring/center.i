/*
 * center.i --
 *
 * Times centred operators (morv_new with CENTER=1, 2, 3) against the
 * plain one (CENTER=0) and against centring by hand with Yorick's roll
 * around the plain operator, for bench/centring/run:
 *
 *   yorick -batch bench/centring/center.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick]
 *
 * Contenders of one case and call form, for centring C:
 *   plain   y = op0(x)                         op0, z
 *   cC      y = opC(x)                         opC, z
 *   rC      y = roll(op0(roll(x, I)), O)       roll, z, I; op0, z; roll, z, O
 * with I = -(n/2) along every dimension for C = 2 or 3 (none for 1), and
 * O = n/2 for C = 1 or 3 (none for 2); a real operator's halved first
 * dimension is not rolled on the spectrum side.
 *
 * Before any timing, every contender's result is checked against the
 * others' and against Yorick's own fft rolled as the centring says; a
 * difference above CB_TOL stops the run.  Then the contenders take
 * turns, in rounds, a short burst each (the rolls by hand, far slower,
 * one call a round), first contender changing from round to round, so
 * that a change of the machine's load weighs on all alike.  `op, z`
 * runs on a complex variable that no other name shares; it is refilled
 * from a saved copy in its own storage outside the timing.
 *
 * Output lines, "case<TAB>form<TAB>contender<TAB>...":
 *   time   median seconds per call, number of calls, and the median over
 *          rounds of the contender's burst median over the plain one's
 *          in the same round (1 for plain)
 *   check  largest difference from Yorick's fft, relative to the
 *          largest modulus of the reference
 *   pair   the same between a roll by hand and the centred operator
 */

_cb_argv = get_argv();
if (numberof(_cb_argv) < 4) {
  error, "usage: center.i LIB_DIR SOURCE_DIR OUTPUT.txt [--quick]";
}
plug_dir, _(_cb_argv(2) + "/", plug_dir());
include, _cb_argv(3) + "/morv_fftw3.i", 1;
cb_out = create(_cb_argv(4));
cb_quick = anyof(_cb_argv == "--quick");

cb_budget = cb_quick ? 0.3 : 28.0;  /* seconds per case and form */
cb_min_rounds = cb_quick ? 2 : 4;
cb_max_rounds = 40;
cb_burst = 3;                        /* calls a round, plain and centred */
cb_tol = 1e-10;

func cb_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

func cb_median(x)
{
  x = x(sort(x));
  return x((numberof(x) + 1)/2);
}

/* Roll offsets of centring C for dimension list DIMS: the input side's
   (undoing n/2 on the signal side) and the result side's (n/2 on the
   spectrum side, but the halved dimension of a real operator); [] where
   that side is not centred. */
func cb_in_off(c, dims)
{
  return (c & 2) ? -(dims(2:)/2) : [];
}

func cb_out_off(c, dims, real)
{
  if (!(c & 1)) return [];
  o = dims(2:)/2;
  if (real) o(1) = 0;
  return o;
}

/* y = the contender's result on X: K the centring, HAND 1 for the roll
   by hand, OPS the operators by centring (index 1 for CENTER=0). */
func cb_apply(ops, k, hand, x, real)
{
  d = dimsof(x);
  if (!hand) return ops(noop(k + 1))(x);
  i = cb_in_off(k, d);
  o = cb_out_off(k, d, real);
  op = ops(noop(1));
  y = is_void(i) ? op(x) : op(roll(x, i));
  return is_void(o) ? y : roll(y, o);
}

/* The same in place on variable Z (complex operators). */
func cb_apply_inplace(ops, k, hand, &z)
{
  d = dimsof(z);
  if (!hand) {
    op = ops(noop(k + 1));
    op, z;
    return;
  }
  op = ops(noop(1));
  i = cb_in_off(k, d);
  o = cb_out_off(k, d, 0);
  if (!is_void(i)) roll, z, i;
  op, z;
  if (!is_void(o)) roll, z, o;
}

/* Yorick's fft of X rolled as centring K says; for a real operator the
   first L/2+1 rows of the first dimension. */
func cb_reference(x, k, real)
{
  d = dimsof(x);
  i = cb_in_off(k, d);
  o = cb_out_off(k, d, real);
  f = is_void(i) ? fft(x, 1) : fft(roll(x, i), 1);
  if (!is_void(o)) f = roll(f, o);
  if (real) f = f(1:d(2)/2 + 1, ..);
  return f;
}

func cb_diff(y, ref)
{
  if (anyof(dimsof(y) != dimsof(ref))) return 1e300;
  return max(abs(y - ref))/max(abs(ref));
}

func cb_label(k, hand)
{
  if (!hand) return k ? swrite(format="c%d", k) : "plain";
  return swrite(format="r%d", k);
}

/* Checks every contender of a case against the others and against
   Yorick's fft; the first calls also make the plans. */
func cb_check(name, x0, ops, real)
{
  for (k = 0; k <= 3; ++k) {
    ref = cb_reference(x0, k, real);
    for (hand = 0; hand <= (k ? 1 : 0); ++hand) {
      y = cb_apply(ops, k, hand, x0, real);
      e = cb_diff(y, ref);
      write, cb_out, format="check\t%s\ty=op(x)\t%s\t%.3e\n", name,
        cb_label(k, hand), e;
      if (!(e <= cb_tol)) error, "center.i: " + name + " y=op(x) " +
                            cb_label(k, hand) + " differs from fft";
      if (!hand) yk = y;
      else write, cb_out, format="pair\t%s\ty=op(x)\t%s\t%.3e\n", name,
             cb_label(k, hand), cb_diff(y, yk);
      if (!real) {
        z = x0;
        cb_apply_inplace, ops, k, hand, z;
        e = cb_diff(z, ref);
        write, cb_out, format="check\t%s\top,z\t%s\t%.3e\n", name,
          cb_label(k, hand), e;
        if (!(e <= cb_tol)) error, "center.i: " + name + " op,z " +
                              cb_label(k, hand) + " differs from fft";
        if (!hand) zk = z;
        else write, cb_out, format="pair\t%s\top,z\t%s\t%.3e\n", name,
               cb_label(k, hand), cb_diff(z, zk);
      }
    }
    ref = yk = zk = y = z = [];
  }
}

/* Times the contenders of a case in FORM ("y=op(x)" or "op,z"). */
func cb_time(name, form, x0, ops, real)
{
  n = 7;                              /* plain, c1..c3, r1..r3 */
  ks = [0, 1, 2, 3, 1, 2, 3];
  hands = [0, 0, 0, 0, 1, 1, 1];
  bursts = [cb_burst, cb_burst, cb_burst, cb_burst, 1, 1, 1];
  inplace = (form == "op,z");
  times = array(0.0, n, cb_max_rounds*cb_burst);
  rmed = array(0.0, n, cb_max_rounds);
  ncalls = array(0, n);
  x = x0;
  z = x0;
  start = cb_now();
  for (round = 1; round <= cb_max_rounds; ++round) {
    if (round > cb_min_rounds && cb_now() - start > cb_budget) break;
    for (j = 0; j < n; ++j) {
      c = (j + round - 1) % n + 1;
      k = ks(c);
      hand = hands(c);
      b = bursts(c);
      t = array(0.0, b);
      op = ops(noop((hand ? 0 : k) + 1));
      i = hand ? cb_in_off(k, dimsof(x0)) : [];
      o = hand ? cb_out_off(k, dimsof(x0), real) : [];
      for (m = 1; m <= b; ++m) {
        if (inplace) {
          z(*) = x0(*);
          t0 = cb_now();
          if (!is_void(i)) roll, z, i;
          op, z;
          if (!is_void(o)) roll, z, o;
          t1 = cb_now();
        } else if (!hand) {
          t0 = cb_now();
          y = op(x);
          t1 = cb_now();
          y = [];
        } else {
          t0 = cb_now();
          if (is_void(i)) y = roll(op(x), o);
          else if (is_void(o)) y = op(roll(x, i));
          else y = roll(op(roll(x, i)), o);
          t1 = cb_now();
          y = [];
        }
        t(m) = t1 - t0;
      }
      times(c, ncalls(c) + 1:ncalls(c) + b) = t;
      ncalls(c) += b;
      rmed(c, round) = cb_median(t);
    }
  }
  rounds = round - 1;
  for (c = 1; c <= n; ++c) {
    write, cb_out, format="time\t%s\t%s\t%s\t%.6e\t%d\t%.4f\n", name, form,
      cb_label(ks(c), hands(c)), cb_median(times(c, 1:ncalls(c))), ncalls(c),
      cb_median(rmed(c, 1:rounds)/rmed(1, 1:rounds));
  }
}

/* Case list: name, kind ("c" complex or "r" real), dimension list. */
if (cb_quick) {
  cb_cases = [["c 256x256", "c", "2 256 256"],
              ["r 256x256", "r", "2 256 256"],
              ["c 16^3", "c", "3 16 16 16"],
              ["c 65x65 (odd)", "c", "2 65 65"]];
} else {
  cb_cases = [["c 2048x2048", "c", "2 2048 2048"],
              ["c 128^3", "c", "3 128 128 128"],
              ["r 2048x2048", "r", "2 2048 2048"],
              ["r 128^3", "r", "3 128 128 128"],
              ["c 1025x1025 (odd)", "c", "2 1025 1025"]];
}

for (cb_c = 1; cb_c <= dimsof(cb_cases)(3); ++cb_c) {
  cb_name = cb_cases(1, cb_c);
  cb_real = (cb_cases(2, cb_c) == "r");
  cb_d = array(0, 4);
  cb_nd = sread(cb_cases(3, cb_c), cb_d);
  random_seed, 0.5;
  cb_x0 = random(cb_d(1:cb_nd)) - 0.5;
  if (!cb_real) cb_x0 = cb_x0 + 1i*(random(cb_d(1:cb_nd)) - 0.5);
  cb_ops = save();
  for (cb_k = 0; cb_k <= 3; ++cb_k) {
    save, cb_ops, string(0), morv_new(real=cb_real, planning=1, center=cb_k);
  }
  cb_check, cb_name, cb_x0, cb_ops, cb_real;
  cb_time, cb_name, "y=op(x)", cb_x0, cb_ops, cb_real;
  if (!cb_real) cb_time, cb_name, "op,z", cb_x0, cb_ops, cb_real;
  cb_ops = cb_x0 = [];
  morv_forget_wisdom;
  write, format="%s done\n", cb_name;
}
close, cb_out;
