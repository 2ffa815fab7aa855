/*
 * mpi_pair.i --
 *
 * Two kinds of distributed operator side by side on the same work:
 *
 *   mpirun ... -np R mpy.openmpi -batch bench/distributed/mpi_pair.i BUILD_DIR \
 *          SOURCE_DIR OUT N REPS "KEYWORDS_A" "KEYWORDS_B" TITLE
 *
 * For complex and real N^3 transforms, times op, s forward and op, s, 2
 * backward with an operator made by morv_mpi_new(dims=, real=,
 * KEYWORDS_A) and one made with KEYWORDS_B (such as "nthreads=4" and
 * "nthreads=1", or "transposed=1" and "transposed=0"), in alternating
 * order, each call after a barrier and counted as long as its slowest
 * rank.  Planning 0.  Rank 0 writes a Markdown table to OUT.
 */

argv = get_argv();
if (numberof(argv) < 9) {
  error, "usage: mpi_pair.i BUILD_DIR SOURCE_DIR OUT N REPS KEYWORDS_A KEYWORDS_B TITLE";
}
mp_exec, swrite(format="plug_dir, _(\"%s/\", plug_dir());", argv(2));
mp_include, argv(3) + "/morv_fftw3.i";
mp_include, argv(3) + "/morv_fftw3_mpi.i";
mt_out = argv(4);
mt_n = mt_reps = 0;
sread, argv(5), mt_n;
sread, argv(6), mt_reps;
mt_a = argv(7);
mt_b = argv(8);
mt_title = argv(9);
mp_exec, swrite(format="mt_n = %d; mt_reps = %d;", mt_n, mt_reps);
mp_exec, "func mt_wall(void) { el = array(0.0, 3); timer, el; return el(3); }";
mp_exec, "func mt_barrier(void) { mp_handin; go = 1; mp_handout, go; }";
mp_exec, "func mt_time(code) { mt_barrier; t0 = mt_wall(); include, [code], 1; " +
         "t = mt_wall() - t0; return mp_handin(t, max); }";
mp_exec, "mt_rows = [];";
for (real = 0; real <= 1; ++real) {
  mp_exec, swrite(format="real = %d;", real);
  mp_exec, "d = [3, mt_n, mt_n, mt_n]; " +
    "opt = morv_mpi_new(dims=d, real=real, " + mt_a + "); " +
    "op1 = morv_mpi_new(dims=d, real=real, " + mt_b + "); " +
    "s = morv_mpi_array(opt); if (!is_void(s)) s(*) = random(numberof(s)); " +
    "s1 = s; opt, s; opt, s, 2; op1, s1; op1, s1, 2;";
  mp_exec, "tm = array(0.0, 4, mt_reps); " +
    "for (r = 1; r <= mt_reps; ++r) { " +
    "  if (r % 2) { tm(1, r) = mt_time(\"opt, s;\"); tm(2, r) = mt_time(\"opt, s, 2;\"); " +
    "    tm(3, r) = mt_time(\"op1, s1;\"); tm(4, r) = mt_time(\"op1, s1, 2;\"); } " +
    "  else { tm(3, r) = mt_time(\"op1, s1;\"); tm(4, r) = mt_time(\"op1, s1, 2;\"); " +
    "    tm(1, r) = mt_time(\"opt, s;\"); tm(2, r) = mt_time(\"opt, s, 2;\"); } " +
    "} " +
    "if (!mp_rank) { med = array(0.0, 4); " +
    "  for (j = 1; j <= 4; ++j) { t = tm(j, ); med(j) = t(sort(t))((mt_reps + 1)/2); } " +
    "  grow, mt_rows, [med]; } " +
    "opt = op1 = s = s1 = [];";
}

func mt_fmt(t)
{
  if (t >= 1.0) return swrite(format="%.3g s", t);
  return swrite(format="%.3g ms", 1e3*t);
}

lines = ["# " + mt_title,
  "",
  swrite(format="- %d^3 transforms on %d ranks (mpy.openmpi, Open MPI's UCX layer, one machine of %d cores, shared), planning 0; threaded build: %d.", mt_n, mp_size, long(tonum(rdline(popen("nproc", 0)))), morv_threads()),
  swrite(format="- `op, s` and `op, s, 2` of `morv_mpi_new(dims=, real=, %s)` (A) against `morv_mpi_new(dims=, real=, %s)` (B); each call after a barrier, timed on its slowest rank; medians of %d rounds, the two orders alternating.", mt_a, mt_b, mt_reps),
  "- Written by: `bench/distributed/mpi_pair.i`; date: " + timestamp() + ".",
  "",
  "| kind | A forward | B forward | B/A | A backward | B backward | B/A |",
  "|---|---|---|---|---|---|---|"];
kinds = ["complex", "real"];
for (i = 1; i <= 2; ++i) {
  m = mt_rows(, i);
  grow, lines, swrite(format="| %s | %s | %s | %.2f | %s | %s | %.2f |", kinds(i),
    mt_fmt(m(1)), mt_fmt(m(3)), m(3)/m(1), mt_fmt(m(2)), mt_fmt(m(4)), m(4)/m(2));
}
f = create(mt_out);
write, f, format="%s\n", lines;
close, f;
write, format="%s\n", lines;
