/* Keyboard interrupts during long transforms.  The interpreter turns
 * SIGINT into a flag plus an alarm one second later, whose handler
 * long-jumps out of compiled code still running.  A transform must then
 * either complete (the variable holds the result, op.nevals counts it,
 * and the interrupt is raised after it) or fail with every array that a
 * name can see intact and op.nevals unchanged.  The test sends SIGINT to
 * its own interpreter shortly after each call starts, on arrays large
 * enough for the call to outlast the alarm.
 *
 * Under memcheck, where everything runs some fifty times slower, the
 * candidate arrays are smaller.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

func it_now(void)
{
  t = array(double, 3);
  timer, t;
  return t(3);
}

/* Runs CODE with a SIGINT sent DELAY seconds after it starts; returns the
   error message ("" when none) and sets the external it_elapsed. */
func it_interrupted(code, delay)
{
  extern it_elapsed;
  t0 = it_now();
  system, swrite(format="(sleep %.2f; kill -INT $PPID) &", delay);
  msg = it_run(code);
  it_elapsed = it_now() - t0;
  return msg;
}
func it_run(code)
{
  if (catch(-1)) return catch_message;
  exec, code;
  return "";
}

it_delay = 0.1;
if (get_env("MORV_UNDER_VALGRIND") == "1") {
  IT_SIZES = [[509, 503], [1021, 1019], [2003, 2011]];
} else {
  IT_SIZES = [[4099, 4093], [6007, 6011]];
}

/* The smallest candidate whose complex transform on NTHREADS threads
   takes MARGIN seconds more than the delay (the last one if none does):
   sets the externs it_d (its dimension list), it_x0 (the input), it_op
   (the operator), it_want (the transform, job 3) and it_dt (its time). */
func it_long_transform(nthreads, margin)
{
  extern it_d, it_x0, it_op, it_want, it_dt;
  for (k = 1; k <= dimsof(IT_SIZES)(3); ++k) {
    it_d = [2, IT_SIZES(1, k), IT_SIZES(2, k)];
    it_x0 = random(it_d) - 0.5 + 1i*(random(it_d) - 0.5);
    it_op = morv_new(dims=it_d, nthreads=nthreads);
    t0 = it_now();
    it_want = it_op(it_x0, 3);
    it_dt = it_now() - t0;
    if (it_dt > it_delay + margin) break;
  }
}

it_long_transform, 1, 2.0;
it_cd = it_d;
x0 = it_x0;
cop = it_op;
want = it_want;
it_x0 = it_op = it_want = [];
t_ok, it_dt > it_delay + 1.0,
  swrite(format="a transform that outlasts the alarm: %.2f s", it_dt);
write, format="complex %s: %.2f s per transform\n", pr1(it_cd), it_dt;

/* Each case: the code run while interrupted, whether the call must
   complete (it writes into the caller's variable) or fail, the name that
   must then hold the transform or the input, and a name that shares the
   storage. */
func it_check(what, op, code, completes, name, want, input, other=)
{
  n0 = op.nevals;
  msg = it_interrupted(code, it_delay);
  t_ok, it_elapsed >= it_delay + 1.0,
    swrite(format="%s: the alarm fell in the call (%.2f s)", what,
           it_elapsed);
  t_ok, strmatch(msg, "interrupt", 1),
    what + ": the interrupt is raised, got \"" + msg + "\"";
  got = symbol_def(name);
  if (completes) {
    t_same, op.nevals, n0 + 1, what + ": counted once";
    t_same, got, want, what + ": " + name + " holds the whole transform";
  } else {
    t_same, op.nevals, n0, what + ": not counted";
    t_same, got, input, what + ": " + name + " keeps the input";
  }
  if (!is_void(other)) {
    t_same, *other, (completes ? want : input),
      what + ": the other holder of " + name;
  }
}

/* Complex variable, transformed in its own storage. */
x = x0;
it_check, "op, x, 3", cop, "cop, x, 3", 1, "x", want, x0;
x = x0;
p = &x;
it_check, "op, x, 3 with p = &x", cop, "cop, x, 3", 1, "x", want, x0,
  other=p;
p = [];
/* Function form: the result goes nowhere until the call returns. */
x = x0;
y = 0;
it_check, "y = op(x, 3)", cop, "y = cop(x, 3)", 0, "x", want, x0;
t_same, y, 0, "y = op(x, 3) interrupted: y not assigned";
y = x = want = [];

/* The same on several threads, in the threaded build, where FFTW's loops
   run on worker threads: the candidate whose two-thread transform
   outlasts the alarm. */
if (morv_threads()) {
  it_long_transform, 2, 1.5;
  tx0 = it_x0;
  top = it_op;
  twant = it_want;
  it_x0 = it_op = it_want = [];
  t_ok, it_dt > it_delay + 1.0,
    swrite(format="a two-thread transform that outlasts the alarm: %.2f s", it_dt);
  x = tx0;
  it_check, "op, x, 3 on two threads", top, "top, x, 3", 1, "x", twant, tx0;
  x = tx0;
  y = 0;
  it_check, "y = op(x, 3) on two threads", top, "y = top(x, 3)", 0, "x", twant, tx0;
  t_same, y, 0, "y = op(x, 3) on two threads interrupted: y not assigned";
  t_same, top(tx0, 3), twant, "two-thread transform after the interrupts";
  y = x = tx0 = twant = top = [];
}

/* Real operator, backward transform of a half spectrum: read directly
   when the variable alone holds it, converted when it is shared. */
it_rd = [2, 4*it_cd(2), it_cd(3)];
rop = morv_new(real=1, dims=it_rd);
x0 = [];
h0 = rop(random(it_rd) - 0.5);
t0 = it_now();
rwant = rop(h0, 1);
t_ok, it_now() - t0 > it_delay + 1.0,
  swrite(format="a real transform that outlasts the alarm: %.2f s",
         it_now() - t0);
h = h0;
it_check, "real op, h, 1", rop, "rop, h, 1", 1, "h", rwant, h0;
h = h0;
p = &h;
it_check, "real op, h, 1 with p = &h", rop, "rop, h, 1", 0, "h", rwant, h0,
  other=p;
p = h = h0 = rwant = [];
