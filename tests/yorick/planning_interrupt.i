/* Interrupted planning, shared by test_planning_interrupt.i and its memcheck run.
 * The script sends SIGINT to its own process with kill, from a shell in
 * the background, while an operator plans.  The interpreter breaks out of
 * the planner one second later; the call must fail with the interrupt,
 * leave its input and nevals alone and keep the operator bound, and
 * later plannings, of this operator and others, must work.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;

func it_getpid(void)
{
  f = open("/proc/self/stat");
  line = rdline(f);
  close, f;
  pid = 0;
  sread, line, pid;
  return pid;
}
it_pid = it_getpid();

func it_seconds(void)
{
  t = array(0.0, 3);
  timer, t;
  return t(3);
}

func it_call(op, x, form)
/* op(x) or op, x, interrupted by SIGINT sent 0.1 s after the start;
   returns the error message ("" when the call completed) and sets
   it_elapsed */
{
  extern it_elapsed, it_result;
  it_result = [];
  system, swrite(format="(sleep 0.1; kill -INT %d) &", it_pid);
  t0 = it_seconds();
  msg = it_run(op, x, form);
  it_elapsed = it_seconds() - t0;
  return msg;
}
func it_run(op, x, form)
{
  extern it_result;
  if (catch(-1)) return catch_message;
  if (form) {
    op, x;
    it_result = x;
  } else {
    it_result = op(x);
  }
  return "";
}

func it_check_interrupted(op, x, keep, rdims, n0, what)
{
  msg = it_call(op, x, 0);
  t_ok, strmatch(msg, "nterrupt"), what + ": the planning is interrupted: " +
    (msg == "" ? "it completed" : msg);
  t_ok, it_elapsed < it_limit,
    swrite(format="%s: interrupted after %.1f s", what, it_elapsed);
  t_ok, rl_identical(x, keep), what + ": the input is intact";
  t_same, op.nevals, n0, what + ": nevals unchanged";
  t_same, op.dims, rdims, what + ": the operator stays bound";
}

func it_fpe_trapped(void)
{
  if (catch(-1)) return strmatch(catch_message, "SIGFPE");
  z = 1.0/it_zero;
  return 0;
}
it_zero = 0.0;

/* Later plannings of every kind, measured, transform correctly. */
func it_later_plannings(what)
{
  for (real = 0; real <= 1; ++real) {
    for (align = 0; align <= 1; ++align) {
      op = morv_new(real=real, align=align, planning=1);
      x = rl_data([2, 12, 10], 5 + !real);
      if (real) x = double(x);
      y = op(x);
      t_close, y, rl_oracle(real, 0, x, 12), 1e-12,
        swrite(format="%s: later planning real=%d align=%d forward", what, real, align);
      t_close, op(y, 2), x, 1e-12,
        swrite(format="%s: later planning real=%d align=%d backward", what, real, align);
    }
  }
  /* valgrind does not raise floating-point exceptions */
  if (!get_env("MORV_UNDER_VALGRIND"))
    t_ok, it_fpe_trapped(), what + ": floating-point traps are still on";
}
