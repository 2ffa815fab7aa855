/* The cached helpers against the operator planned by hand, for
 * bench/helpers/run:
 *   yorick -batch helpers.i LIBDIR SOURCE OUT ROUND [--quick]
 * For each case: the first call of a fresh cache with MORV_PLANNING = 0
 * (the estimate alone) and with MORV_PLANNING = 1 (the default), the
 * second call (which plans), the calls from the third on, and the same
 * transform by an operator made with planning=1 (whose plan comes from
 * the wisdom the helper's planning left, so the same plan).  Writes one
 * line per case and measure to OUT: "case<TAB>who<TAB>seconds<TAB>round".
 */
hb_argv = get_argv();
if (numberof(hb_argv) < 5) error, "usage: helpers.i LIBDIR SOURCE OUT ROUND [--quick]";
hb_quick = anyof(hb_argv == "--quick");
plug_dir, _(hb_argv(2) + "/", plug_dir());
include, hb_argv(3) + "/morv_fftw3.i", 1;
include, hb_argv(3) + "/bench/helpers/cases.i", 1;
hb_out = hb_argv(4);
hb_round = hb_argv(5);

func hb_now(void)
{
  t = array(0.0, 3);
  timer, t;
  return t(3);
}

/* The median time of F's call on the inputs of case C, over about
   BUDGET seconds (at least 3 calls). */
func hb_median(c, &y, budget, op)
{
  t = [];
  t_end = hb_now() + budget;
  do {
    t0 = hb_now();
    y = hb_call(c, op);
    grow, t, hb_now() - t0;
  } while (numberof(t) < 3 || hb_now() < t_end);
  return median(t);
}

f = open(hb_out, "a");
budget = hb_quick ? 0.1 : 0.4;
for (i = 1; i <= hb_cases(*); ++i) {
  c = hb_cases(noop(i));
  name = hb_cases(*, i);
  if (hb_quick && !c.quick) continue;
  hb_inputs, c;
  /* Today's first call, then the default policy's: both on a fresh
     cache, in an order that turns with the round. */
  order = (tonum(hb_round) % 2) ? [0, 1] : [1, 0];
  for (j = 1; j <= 2; ++j) {
    MORV_PLANNING = order(j);
    morv_fft_reset;
    t0 = hb_now();
    y = hb_call(c);
    write, f, format="%s\t%s\t%.6g\t%s\n", name, swrite(format="first%d", order(j)),
      hb_now() - t0, hb_round;
  }
  MORV_PLANNING = 1;
  t0 = hb_now();
  y = hb_call(c);
  write, f, format="%s\tsecond\t%.6g\t%s\n", name, hb_now() - t0, hb_round;
  write, f, format="%s\tthird\t%.6g\t%s\n", name, hb_median(c, y, budget), hb_round;
  op = hb_planned(c);
  y = hb_call(c, op);
  write, f, format="%s\top\t%.6g\t%s\n", name, hb_median(c, y, budget, op), hb_round;
  op = [];
  morv_fft_reset;
}
close, f;
quit;
