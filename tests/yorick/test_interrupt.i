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

/* Processor time of the interpreter's process, all its threads, user and
   system. */
func it_cpu(void)
{
  t = array(double, 3);
  timer, t;
  return t(1) + t(2);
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
  /* Prime lengths (Bluestein's algorithm, slow for their size); the
     larger ones serve fast machines, where two threads finish the
     smaller ones before the alarm. */
  IT_SIZES = [[4099, 4093], [6007, 6011], [8191, 8209], [10007, 10009]];
}

/* The transform of an interrupted call must outlast the alarm, which
   falls one second after SIGINT.  Other processes may load the machine
   while a candidate is timed and leave it idle when the call runs, so a
   candidate is judged by the processor time it takes, over its thread
   count: no faster than the call can run on an idle machine.  The margin
   covers what sharing the caches and the memory adds to that time. */
it_slack = 0.1;   /* the interrupt lands this much after the delay, at most */
it_need = 1.5*(it_delay + 1.0 + it_slack);

/* The smallest candidate whose transform on NTHREADS threads takes
   it_need seconds of processor time per thread, in the faster of two
   subroutine calls on a copy held alone (the last candidate if none
   does): complex, job 3, on an array of the
   candidate's dimensions, or, with REAL, backward on the half spectrum
   of a real array with a first dimension four times as long.  Sets the
   externs it_d (the dimension list), it_x0 (the input), it_op (the
   operator), it_want (the transform) and it_dt (its processor time per
   thread). */
func it_long_transform(nthreads, real)
{
  extern it_d, it_x0, it_op, it_want, it_dt;
  for (k = 1; k <= dimsof(IT_SIZES)(3); ++k) {
    it_x0 = it_op = it_want = [];
    if (real) {
      it_d = [2, 4*IT_SIZES(1, k), IT_SIZES(2, k)];
      it_op = morv_new(real=1, dims=it_d, nthreads=nthreads);
      it_x0 = it_op(random(it_d) - 0.5);
      job = 1;
    } else {
      it_d = [2, IT_SIZES(1, k), IT_SIZES(2, k)];
      it_x0 = random(it_d) - 0.5 + 1i*(random(it_d) - 0.5);
      it_op = morv_new(dims=it_d, nthreads=nthreads);
      job = 3;
    }
    it_want = it_op(it_x0, job);
    /* Timed as the shortest call of the test makes it: the subroutine
       form on a variable that alone holds its array, which a real
       backward transform reads in place, without the conversion that
       the function form makes. */
    it_dt = 1e30;
    for (run = 1; run <= 2 && (run == 1 || it_dt > it_need); ++run) {
      w = it_x0 + 0;
      t0 = it_cpu();
      it_op, w, job;
      it_dt = min(it_dt, (it_cpu() - t0)/nthreads);
    }
    w = [];
    if (it_dt > it_need) break;
  }
}

it_long_transform, 1, 0;
it_cd = it_d;
x0 = it_x0;
cop = it_op;
want = it_want;
it_x0 = it_op = it_want = [];
t_ok, it_dt > it_delay + 1.0 + it_slack,
  swrite(format="a transform that outlasts the alarm: %.2f s", it_dt);
write, format="complex %s: %.2f s of processor time per transform\n",
  pr1(it_cd), it_dt;

/* Each case: the code that sets the names up (run as a function body:
   names it sets are declared extern), the code run while interrupted,
   whether the call must complete (1: it writes into the caller's
   variable), fail (0) or may do either (-1), the name that must then
   hold the transform or the input, the name of a pointer to the same
   storage, and for -1 the name of the function form's result.  The machine's load can
   change between the choice of the candidate and the call: an attempt in
   which the call ends before the alarm can fall shows nothing, and is
   made again, up to it_attempts times. */
it_attempts = 4;
func it_check(what, op, setup, code, completes, name, want, input, other=,
              result=)
{
  for (attempt = 1; attempt <= it_attempts; ++attempt) {
    exec, setup;
    n0 = op.nevals;
    msg = it_interrupted(code, it_delay);
    if (it_elapsed >= it_delay + 1.0 + it_slack) break;
  }
  t_ok, it_elapsed >= it_delay + 1.0 + it_slack,
    swrite(format="%s: the alarm fell in the call (%.2f s, attempt %d)", what,
           it_elapsed, min(attempt, it_attempts));
  t_ok, strmatch(msg, "interrupt", 1),
    what + ": the interrupt is raised, got \"" + msg + "\"";
  got = symbol_def(name);
  if (completes < 0) {
    /* Either outcome, each whole.  The function form leaves the input
       alone; a call that completes is not counted either, since the
       interpreter then raises the interrupt before it assigns RESULT. */
    t_same, op.nevals, n0, what + ": not counted";
    t_same, got, input, what + ": " + name + " keeps the input";
    t_same, symbol_def(result), 0, what + ": " + result + " not assigned";
  } else if (completes) {
    t_same, op.nevals, n0 + 1, what + ": counted once";
    t_same, got, want, what + ": " + name + " holds the whole transform";
  } else {
    t_same, op.nevals, n0, what + ": not counted";
    t_same, got, input, what + ": " + name + " keeps the input";
  }
  if (!is_void(other)) {
    t_same, *symbol_def(other), (completes ? want : input),
      what + ": the other holder of " + name;
  }
}

/* Complex variable, transformed in its own storage. */
it_check, "op, x, 3", cop, "extern x; x = x0;", "cop, x, 3", 1, "x", want, x0;
it_check, "op, x, 3 with p = &x", cop, "extern x, p; x = x0; p = &x;",
  "cop, x, 3", 1, "x", want, x0, other="p";
p = [];
/* Function form: the result goes nowhere until the call returns. */
it_check, "y = op(x, 3)", cop, "extern x, y; x = x0; y = 0;", "y = cop(x, 3)",
  0, "x", want, x0;
t_same, y, 0, "y = op(x, 3) interrupted: y not assigned";
y = x = want = x0 = cop = [];

/* The same on several threads, in the threaded build, where FFTW's loops
   run on worker threads: the candidate whose two-thread transform
   outlasts the alarm. */
if (morv_threads()) {
  it_long_transform, 2, 0;
  tx0 = it_x0;
  top = it_op;
  twant = it_want;
  it_x0 = it_op = it_want = [];
  t_ok, it_dt > it_delay + 1.0 + it_slack,
    swrite(format="a two-thread transform that outlasts the alarm: %.2f s", it_dt);
  it_check, "op, x, 3 on two threads", top, "extern x; x = tx0;", "top, x, 3",
    1, "x", twant, tx0;
  /* A threaded call holds signals back while its parallel loops run, on
     FFTW's pool for the whole transform: an interrupt that comes then is
     taken once the call is over, and the call completes (y is not
     assigned all the same); one that comes between loops stops it. */
  it_check, "y = op(x, 3) on two threads", top, "extern x, y; x = tx0; y = 0;",
    "y = top(x, 3)", -1, "x", twant, tx0, result="y";
  t_same, top(tx0, 3), twant, "two-thread transform after the interrupts";
  y = x = tx0 = twant = top = [];
}

/* Real operator, backward transform of a half spectrum: read directly
   when the variable alone holds it, converted when it is shared. */
it_long_transform, 1, 1;
h0 = it_x0;
rop = it_op;
rwant = it_want;
it_x0 = it_op = it_want = [];
t_ok, it_dt > it_delay + 1.0 + it_slack,
  swrite(format="a real transform that outlasts the alarm: %.2f s", it_dt);
it_check, "real op, h, 1", rop, "extern h; h = h0;", "rop, h, 1", 1, "h",
  rwant, h0;
it_check, "real op, h, 1 with p = &h", rop, "extern h, p; h = h0; p = &h;",
  "rop, h, 1", 0, "h", rwant, h0, other="p";
p = h = h0 = rwant = [];
