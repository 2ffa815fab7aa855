/* Keyboard interrupts during long zoom transforms.  The interpreter turns
 * SIGINT into a flag and an alarm one second later, whose handler
 * long-jumps out of compiled code still running; the alarm must land in
 * the interpreter's thread, never in one of OpenBLAS's.  A zoom call
 * holds the alarm over its whole transform: the subroutine form then
 * completes (the variable holds the result, zop.nevals counts it, and
 * the interrupt is raised after it), the function form's result is not
 * assigned and the call is not counted; the input stays as it was.  The
 * test sends SIGINT to its own interpreter shortly after each call
 * starts, on matrix products long enough to outlast the alarm.
 */

func zi_cpu(void)
{
  t = array(double, 3);
  timer, t;
  return t(1) + t(2);
}
func zi_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}
func zi_run(code)
{
  if (catch(-1)) return catch_message;
  exec, code;
  return "";
}

zi_delay = 0.1;
zi_slack = 0.1;
zi_need = 1.5*(zi_delay + 1.0 + zi_slack);
ZI_SIZES = [1200, 1600, 2000, 2400];

/* The smallest square size whose transform by the matrix product, on
   NTHREADS threads, takes zi_need seconds of processor time per thread
   (the last one if none does).  Sets zi_x0, zi_op, zi_want and zi_dt. */
func zi_long(nthreads)
{
  extern zi_x0, zi_op, zi_want, zi_dt;
  for (k = 1; k <= numberof(ZI_SIZES); ++k) {
    zi_x0 = zi_op = zi_want = [];
    d = [2, ZI_SIZES(k), ZI_SIZES(k)];
    zi_x0 = random(d) - 0.5 + 1i*(random(d) - 0.5);
    zi_op = morv_zoom(d, d, step=0.37, method="mft", nthreads=nthreads);
    w = zi_x0;
    t0 = zi_cpu();
    zi_op, w;
    zi_dt = (zi_cpu() - t0)/nthreads;
    zi_want = w;
    w = [];
    if (zi_dt > zi_need) break;
  }
}

/* Runs CODE with a SIGINT sent zi_delay seconds after it starts, up to
   four times until the alarm falls inside the call; checks the outcome:
   COMPLETES 1, NAME holds WANT and the call is counted; 0, NAME keeps
   INPUT and the call is not counted. */
func zi_check(what, op, setup, code, completes, name, want, input)
{
  for (attempt = 1; attempt <= 4; ++attempt) {
    exec, setup;
    n0 = op.nevals;
    t0 = zi_now();
    system, swrite(format="(sleep %.2f; kill -INT $PPID) &", zi_delay);
    msg = zi_run(code);
    elapsed = zi_now() - t0;
    if (elapsed >= zi_delay + 1.0 + zi_slack) break;
  }
  t_ok, elapsed >= zi_delay + 1.0 + zi_slack,
    swrite(format="%s: the alarm fell in the call (%.2f s)", what, elapsed);
  t_ok, strmatch(msg, "interrupt", 1),
    what + ": the interrupt is raised, got \"" + msg + "\"";
  got = symbol_def(name);
  if (completes) {
    t_same, op.nevals, n0 + 1, what + ": counted once";
    t_same, got, want, what + ": " + name + " holds the whole result";
  } else {
    t_same, op.nevals, n0, what + ": not counted";
    t_same, got, input, what + ": " + name + " keeps the input";
  }
}

for (nt = 1; nt <= 2; ++nt) {
  if (nt > 1 && !morv_threads()) break;
  zi_long, nt;
  x0 = zi_x0;
  zop = zi_op;
  want = zi_want;
  zi_x0 = zi_op = zi_want = [];
  tag = swrite(format=" (%s, %d thread%s)", zop.blas, nt, (nt > 1 ? "s" : ""));
  t_ok, zi_dt > zi_delay + 1.0 + zi_slack,
    swrite(format="a zoom that outlasts the alarm%s: %.2f s", tag, zi_dt);
  zi_check, "zop, x" + tag, zop, "extern x; x = x0;", "zop, x", 1, "x", want, x0;
  zi_check, "y = zop(x)" + tag, zop, "extern x, y; x = x0; y = 0;", "y = zop(x)",
    0, "x", want, x0;
  t_same, y, 0, "y = zop(x) interrupted: y not assigned" + tag;
  t_same, zop(x0), want, "the operator after the interrupts" + tag;
  x = y = x0 = want = zop = [];
}
