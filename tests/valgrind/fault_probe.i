/* Transforms on every path, then the operators are dropped: the script
 * that the memcheck self-tests run with a planted fault preloaded. */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.77;
for (align = 0; align <= 1; ++align) {
  for (real = 0; real <= 1; ++real) {
    op = morv_new(real=real, align=align);
    x = random(64, 3);
    y = op(x);
    t_close, y, rl_oracle(real, 0, x, 64), 1e-12, "forward";
    t_close, op(y, 2), x, 1e-12, "backward";
    op = [];
  }
}
