/* Child of test_thread_start.i: one call of an operator of many threads
 * on a 1024x1024 complex array, in a process that the parent runs under
 * an address-space limit (and a stack limit, which sets the size of each
 * thread's stack).
 *   yorick -batch thread_start_child.i BUILD SOURCE OUT MODE FORM NTHREADS
 * MODE "measure" writes the process's peak size (VmPeak, kB) once the
 * input and its transform by Yorick's fft are made, and stops; MODE "run"
 * then makes the call and writes one line:
 *   STATUS NEVALS INTACT CHECK AFTER MESSAGE
 * STATUS is ok or error; INTACT 1 when the input is unchanged (for a
 * failed call); CHECK 1 when a completed call's result equals Yorick's
 * fft; AFTER 1 when a one-thread operator's transform made after the
 * call equals it too.  FORM 0 is y = op(x), 1 is op, z on a variable of
 * its own.
 */
tc_argv = get_argv();
tc_argv = tc_argv(2:);
plug_dir, _(tc_argv(1), plug_dir());
include, tc_argv(2) + "morv_fftw3.i", 1;
tc_out = tc_argv(3);
tc_mode = tc_argv(4);
tc_form = long(tonum(tc_argv(5)));
tc_nthreads = long(tonum(tc_argv(6)));

func tc_vmpeak(void)
{
  f = open("/proc/self/status", "r");
  lines = rdline(f, 200);
  close, f;
  i = where(strpart(lines, 1:7) == "VmPeak:")(1);
  kb = 0;
  sread, strpart(lines(i), 8:), kb;
  return kb;
}

random_seed, 0.577;
x = random(1024, 1024) - 0.5 + 1i*(random(1024, 1024) - 0.5);
want = fft(x, 1);
op = morv_new(nthreads=tc_nthreads);
z = x + 0.0;

f = create(tc_out);
if (tc_mode == "measure") {
  write, f, format="%d\n", tc_vmpeak();
  close, f;
  quit;
}

func tc_call(void)
{
  extern y, z;
  if (catch(-1)) return catch_message;
  if (tc_form == 1) op, z;
  else y = op(x);
  return "";
}

func tc_close(a, b)
{
  return max(abs(a - b)) <= 1e-9*max(abs(b));
}

msg = tc_call();
status = (msg == "") ? "ok" : "error";
got = (tc_form == 1) ? z : y;
check = (msg == "") && tc_close(got, want);
intact = allof(x == z);
got = y = [];
op1 = morv_new();
after = tc_close(op1(x), want);
write, f, format="%s %d %d %d %d %s\n", status, op.nevals, intact, check, after, msg;
close, f;
quit;
