/* The cached helpers' planning: a shape's first call on an estimate
 * operator, its second on one planned at MORV_PLANNING, kept; a planned
 * call that does not complete (Ctrl-C during its planning) leaves the
 * estimate operator serving for good.
 */

include, t_source_dir + "tests/yorick/planning_interrupt.i", 1;
tol = 1e-12;

/* Each helper: code of one call on X, the oracle, and the cache. */
x = random(16, 12);
k = random(3, 2);
hp_cases = [
  ["morv_fft(x, 1)", "fft(x, 1)", "_morv_fft_cache"],
  ["morv_fft(x, [1, -1])", "fft(x, [1, -1])", "_morv_fft_cache"],
  ["morv_dct(x, 2, norm=\"ortho\")", "hp_dct2(x)", "_morv_fft_cache"],
  ["morv_convol(x(, 1), k(, 1))", "convol(x(, 1), k(, 1))", "_morv_conv_cache"],
  ["morv_convoln(x, k)", "convoln(x, k)", "_morv_conv_cache"]];
/* The orthonormal DCT-II of a 2-D array, by its matrix along each
   dimension. */
func hp_dct_matrix(n)
{
  j = indgen(0:n-1);
  c = sqrt(2.0/n)*cos(pi*j*(2*j(-,) + 1)/(2.0*n));
  c(1, ) *= sqrt(0.5);
  return c;
}
func hp_dct2(a)
{
  d = dimsof(a);
  return hp_dct_matrix(d(2))(, +)*(a(, +)*hp_dct_matrix(d(3))(, +))(+, );
}
func hp_entries(cache)
/* [state, planning, nevals] of every entry of CACHE, in order */
{
  c = symbol_def(cache);
  r = array(0, 3, c(*));
  for (i = 1; i <= c(*); ++i) {
    e = c(noop(i));
    r(, i) = [e.state, e.op.planning, e.op.nevals];
  }
  return r;
}
for (i = 1; i <= dimsof(hp_cases)(3); ++i) {
  c = hp_cases(, i);
  morv_fft_reset;
  for (n = 1; n <= 3; ++n) {
    got = [];
    include, ["got = " + c(1) + ";"], 1;
    want = [];
    include, ["want = " + c(2) + ";"], 1;
    t_close, got, want, tol, c(1) + ": call " + pr1(n);
    e = hp_entries(c(3));
    if (n == 1) t_ok, allof(e(1:2, ) == 0), c(1) + ": first call on estimate operators " + pr1(e);
    else t_ok, allof(e(2, ) == MORV_PLANNING), c(1) + ": call " + pr1(n) + " on planned operators " + pr1(e);
  }
  t_ok, allof(e(3, ) == 2), c(1) + ": the planned operators serve calls 2 and 3 " + pr1(e);
}

/* MORV_PLANNING = 0: the estimate operator serves every call. */
MORV_PLANNING = 0;
morv_fft_reset;
for (n = 1; n <= 3; ++n) y = morv_fft(x, 1);
t_same, hp_entries("_morv_fft_cache"), [[0, 0, 3]], "MORV_PLANNING = 0 keeps the estimate";
MORV_PLANNING = 1;

/* A planned operator handed out whose call never completed: the
   estimate operator serves again, for good. */
morv_fft_reset;
y = morv_fft(x, 1);
op = _morv_fft_op(dimsof(x), [1, 2]);
t_same, hp_entries("_morv_fft_cache"), [[1, 1, 0]], "the planned operator is handed out";
op = [];
t_close, morv_fft(x, 1), fft(x, 1), tol, "the call after an incomplete planned one";
t_same, hp_entries("_morv_fft_cache"), [[2, 0, 2]],
  "the estimate operator serves after an incomplete planned call";
y = morv_fft(x, 1);
t_same, hp_entries("_morv_fft_cache"), [[2, 0, 3]], "... for good";

/* Ctrl-C during the planning of a helper's second call (exhaustive, long):
   the call fails with the interrupt, the input is whole, and the helper
   goes on at the estimate's plans. */
MORV_PLANNING = 3;
morv_fft_reset;
big = random(65536);
keep = big;
y = morv_dct(big, 2);
system, swrite(format="(sleep 0.1; kill -INT %d) &", it_pid);
t0 = it_seconds();
msg = _t_run("y2 = morv_dct(big, 2);");
dt = it_seconds() - t0;
t_ok, strmatch(msg, "nterrupt"), "Ctrl-C stops a helper's planning: " + msg;
t_ok, dt < 10.0, swrite(format="... after %.1f s", dt);
t_ok, allof(big == keep), "the input is whole";
t0 = it_seconds();
y3 = morv_dct(big, 2);
dt = it_seconds() - t0;
t_same, y3, y, "the helper's next call gives the estimate operator's result";
t_ok, dt < 1.0, swrite(format="... without planning again (%.2f s)", dt);
t_same, hp_entries("_morv_fft_cache")(1:2, ), [[2, 0]], "the estimate operator serves for good";
MORV_PLANNING = 1;
