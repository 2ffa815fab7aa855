/* Keyboard interrupts during long plannings: each planning is stoppable,
 * an interrupted one changes nothing the caller can see, and the operator
 * and FFTW's planner go on working (see planning_interrupt.i).
 */

include, t_source_dir + "tests/yorick/planning_interrupt.i", 1;
random_seed, 0.1234;
/* SIGINT lands one second after it is sent; plannings below take 4 s to
   90 s uninterrupted on the machine where this was written */
it_limit = 10.0;

/* Plannings far too long to wait for: interrupted twice each, then the
   operator is dropped. */
it_long = [[0, 0, 3, 1, 4096, 0],      /* real align planning rank n1 n2 */
           [1, 0, 3, 1, 1024, 0],
           [0, 1, 2, 1, 65536, 0]];
for (c = 1; c <= dimsof(it_long)(3); ++c) {
  p = it_long(, c);
  rdims = p(4:4+p(4));
  op = morv_new(real=p(1), align=p(2), planning=p(3));
  x = rl_data(rdims, 5 + !p(1));
  keep = x;
  what = swrite(format="real=%d align=%d planning=%d dims=%s", p(1), p(2), p(3), pr1(rdims));
  it_check_interrupted, op, x, keep, rdims, 0, what;
  it_check_interrupted, op, x, keep, rdims, 0, what + ", again";
  op = [];
  it_later_plannings, what;
}

/* Plannings for several threads, whose loops run on the package's
   workers between stretches of FFTW's planner (on one thread in the
   build without threads): interrupted twice each, then the operator is
   dropped, and later plannings on one thread work. */
it_threaded = [[0, 1, 3, 2, 256, 256], [1, 0, 3, 1, 65536, 0]];
for (c = 1; c <= dimsof(it_threaded)(3); ++c) {
  p = it_threaded(, c);
  rdims = p(4:4+p(4));
  op = morv_new(real=p(1), align=p(2), planning=p(3), nthreads=4);
  x = rl_data(rdims, 5 + !p(1));
  keep = x;
  what = swrite(format="nthreads=4 real=%d align=%d planning=%d dims=%s",
                p(1), p(2), p(3), pr1(rdims));
  it_check_interrupted, op, x, keep, rdims, 0, what;
  it_check_interrupted, op, x, keep, rdims, 0, what + ", again";
  op = [];
  it_later_plannings, what;
}

/* Plannings of a few seconds: interrupted, then made whole by the same
   operator, in function and subroutine form. */
it_short = [[0, 1, 2, 2, 512, 512, 0],
            [1, 1, 3, 2, 64, 64, 1],
            [1, 0, 2, 2, 512, 512, 0]];
for (c = 1; c <= dimsof(it_short)(3); ++c) {
  p = it_short(, c);
  rdims = p(4:4+p(4));
  op = morv_new(real=p(1), align=p(2), planning=p(3));
  x = rl_data(rdims, 5 + !p(1));
  keep = x;
  what = swrite(format="real=%d align=%d planning=%d dims=%s", p(1), p(2), p(3), pr1(rdims));
  it_check_interrupted, op, x, keep, rdims, 0, what;
  want = rl_oracle(p(1), 0, x, rdims(2));
  if (p(7)) {
    op, x;
    y = x;
  } else {
    y = op(x);
  }
  t_close, y, want, 1e-12, what + ": the interrupted operator plans and transforms";
  t_same, op.nevals, 1, what + ": the completed call is counted";
  t_close, op(y, 2), keep, 1e-12, what + ": and transforms back";
}
it_later_plannings, "at the end";
