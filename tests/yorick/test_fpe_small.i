/* Floating-point traps on small calls.  An operator call of at most 128
 * elements whose input is finite and below 2^1000 in magnitude skips the
 * floating-point bracket, since no stage of its transform can overflow;
 * anything larger, or any Inf or NaN, keeps it.  Checked on both sides of
 * both limits: values just below 2^1000 give exact results (against a
 * direct sum), values whose sum overflows complete with Inf instead of
 * raising SIGFPE, at 8, 128 and 129 elements, for every mode, input type
 * and call form; the interpreter's traps still fire after each call.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.2718;

sm_sigfpe = "Floating point interrupt (SIGFPE)";
sm_big = 1e308;
sm_p999 = 2.0^999;
sm_traps = (rl_run("extern sm_y; sm_y = sm_big*10.0;") == sm_sigfpe);
if (!sm_traps) write, "note: no floating-point traps here; trap checks skipped";

/* The direct sum, forward or backward, of the complex vector X. */
func sm_dft(x, forward)
{
  n = numberof(x);
  k = indgen(0:n-1);
  e = exp((forward ? -2i : 2i)*pi*(k(,-)*k(-,))/n);
  return (e*x(-,))(,sum);
}

/* Case table: mode (0 c2c, 1 r2c, 2 c2r), length, magnitude of the input,
   whether the call's transform overflows somewhere. */
sm_cases = [[0, 8, sm_p999, 0], [0, 128, sm_p999, 0], [0, 129, sm_p999, 0],
            [1, 128, sm_p999, 0], [2, 128, sm_p999, 0],
            [0, 8, 0.5e308, 1], [0, 128, 1e307, 1], [0, 129, 1e307, 1],
            [1, 128, 1e307, 1], [2, 128, 1e307, 1], [2, 8, 0.5e308, 1]];
sm_count = 0;
for (c = 1; c <= dimsof(sm_cases)(3); ++c) {
  mode = long(sm_cases(1, c));
  n = long(sm_cases(2, c));
  a = sm_cases(3, c);
  over = long(sm_cases(4, c));
  real = (mode != 0);
  job = (mode == 2 ? 1 : 0);
  op = morv_new(real=real, dims=[1, n], planning=(c % 2));
  /* Every element of one sign: the zero frequency sums N of them. */
  v = a*(0.5 + 0.5*random(n));
  if (mode == 0) v = v + 1i*a*(0.5 + 0.5*random(n));
  if (mode == 2) {
    v = v(1:n/2 + 1) + 0i;   /* a half spectrum; the result is real */
    v(1) = double(v(1));
  }
  for (form = 0; form <= 2; ++form) {
    what = swrite(format="mode %d, %d elements, |x| ~ %.3g, form %d", mode, n,
                  a, form);
    sm_op = op;
    sm_x = v;
    sm_job = job;
    sm_form = form;
    msg = rl_run("extern sm_y; sm_y = rl_eval(sm_op, sm_x, sm_job, sm_form);");
    ++sm_count;
    t_ok, msg == "", what + ": completes, got \"" + msg + "\"";
    if (msg != "") continue;
    if (over) {
      t_ok, !rl_finite(sm_y(1)), what + ": the zero frequency overflows";
    } else if (mode == 2) {
      full = grow(v, conj(v(n/2:2:-1)));
      t_close, sm_y/a, double(sm_dft(full/a, 0)), 1e-12, what + ": the direct sum";
    } else {
      t_close, sm_y/a, sm_dft(v/a, 1)(1:numberof(sm_y)), 1e-12,
        what + ": the direct sum";
    }
    if (sm_traps) t_same, rl_run("sm_z = sm_big*10.0;"), sm_sigfpe,
                    what + ": traps given back";
  }
}

/* Inf and NaN in a small input of every type that can hold them, and
   integers at their extremes: completes, and traps given back. */
sm_kinds = ["inf", "nan"];
for (t = 4; t <= 6; ++t) {
  for (k = 1; k <= 2; ++k) {
    x = rl_special(random(16) - 0.5, k, 5);
    if (t == 4) x = float(x);
    if (t == 6) x = complex(x);
    what = swrite(format="%s in %s, 16 elements", sm_kinds(k), t_type_names(t + 1));
    sm_op = morv_new(dims=[1, 16]);
    sm_x = x;
    msg = rl_run("extern sm_y; sm_y = sm_op(sm_x);");
    t_ok, msg == "", what + ": completes, got \"" + msg + "\"";
    if (msg == "") t_ok, noneof(rl_finite(sm_y)), what + ": reaches every output";
    if (sm_traps) t_same, rl_run("sm_z = sm_big*10.0;"), sm_sigfpe,
                    what + ": traps given back";
  }
}
x = [0x7fffffffffffffff, -0x7fffffffffffffff - 1, 12345, -3];
op = morv_new(dims=[1, 4]);
t_close, op(x)/2.0^63, sm_dft(double(x)/2.0^63, 1), 1e-14, "long extremes: the direct sum";
t_ok, sm_count == 33, swrite(format="%d small calls near the limits", sm_count);
