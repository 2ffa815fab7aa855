/* Interrupted plannings under memcheck: each leaves what FFTW's planner
 * had allocated when the interpreter broke out of it (the problem, the
 * plans being built and measured), which no one can free; the memcheck
 * test bounds it per interruption.  Nothing else may leak, and no
 * access may be invalid afterwards.
 */

include, t_source_dir + "tests/yorick/planning_interrupt.i", 1;
random_seed, 0.4321;
it_limit = 120.0;                   /* valgrind is 20 to 50 times slower */

it_cases = [[0, 0, 3, 4096, 0],     /* real align planning n form */
            [1, 1, 3, 1024, 1],
            [0, 1, 2, 65536, 0]];
for (c = 1; c <= dimsof(it_cases)(3); ++c) {
  p = it_cases(, c);
  rdims = [1, p(4)];
  op = morv_new(real=p(1), align=p(2), planning=p(3));
  x = rl_data(rdims, 5 + !p(1));
  keep = x;
  what = swrite(format="real=%d align=%d planning=%d n=%d", p(1), p(2), p(3), p(4));
  it_check_interrupted, op, x, keep, rdims, 0, what;
  op = [];
}
it_later_plannings, "after the interrupted plannings";
