/*
 * mpi_howmany.i --
 *
 * Many distributed transforms at once against the same work done as
 * separate calls:
 *
 *   mpirun ... -np R mpy.openmpi -batch bench/distributed/mpi_howmany.i BUILD_DIR \
 *          SOURCE_DIR OUT N K REPS
 *
 * For complex and real transforms of a field of K components on an N^3
 * grid, times, on every rank and in alternating order, one call op, s
 * of an operator made with howmany=K on the slab of dimensions
 * (K, N, N, count), and K calls op1, s1(k) of a single operator on K
 * separate slabs of (N, N, count), forward then backward (op, s, 1),
 * each call after a barrier and counted as long as its slowest rank.
 * Planning 0.  Rank 0 writes a Markdown table to OUT.
 */

argv = get_argv();
if (numberof(argv) < 7) error, "usage: mpi_howmany.i BUILD_DIR SOURCE_DIR OUT N K REPS";
mp_exec, swrite(format="plug_dir, _(\"%s/\", plug_dir());", argv(2));
mp_include, argv(3) + "/morv_fftw3_mpi.i";
mh_out = argv(4);
mh_n = mh_k = mh_reps = 0;
sread, argv(5), mh_n;
sread, argv(6), mh_k;
sread, argv(7), mh_reps;
mp_exec, swrite(format="mh_n = %d; mh_k = %d; mh_reps = %d;", mh_n, mh_k, mh_reps);

mp_exec, "func mh_wall(void) { el = array(0.0, 3); timer, el; return el(3); }";
mp_exec, "func mh_barrier(void) { mp_handin; go = 1; mp_handout, go; }";
/* The slowest rank's time of one collective call CODE. */
mp_exec, "func mh_time(code) { mh_barrier; t0 = mh_wall(); include, [code], 1; " +
         "t = mh_wall() - t0; return mp_handin(t, max); }";

/* The separate slabs w1, ..., wK, and the codes of their calls. */
mh_init = mh_sep = mh_sepb = "";
for (k = 1; k <= mh_k; ++k) {
  mh_init += swrite(format="w%d = s(%d, ..); ", k, k);
  mh_sep += swrite(format="op1, w%d; ", k);
  mh_sepb += swrite(format="op1, w%d, 2; ", k);
}
mp_exec, "mh_rows = [];";
for (real = 0; real <= 1; ++real) {
  mp_exec, swrite(format="real = %d;", real);
  mp_exec, "d = [3, mh_n, mh_n, mh_n]; " +
    "op = morv_mpi_new(dims=d, real=real, howmany=mh_k); " +
    "op1 = morv_mpi_new(dims=d, real=real); " +
    "s = array((real ? 0.0 : 0i), op.slabdims); s(*) = random(numberof(s)); " +
    mh_init + "op, s; op, s, 2; " + mh_sep + mh_sepb;
  /* The first calls above planned. */
  mp_exec, "tm = array(0.0, 4, mh_reps); " +
    "for (r = 1; r <= mh_reps; ++r) { " +
    "  if (r % 2) { tm(1, r) = mh_time(\"op, s;\"); tm(2, r) = mh_time(\"op, s, 2;\"); " +
    "    tm(3, r) = mh_time(\"" + mh_sep + "\"); tm(4, r) = mh_time(\"" + mh_sepb + "\"); } " +
    "  else { tm(3, r) = mh_time(\"" + mh_sep + "\"); tm(4, r) = mh_time(\"" + mh_sepb + "\"); " +
    "    tm(1, r) = mh_time(\"op, s;\"); tm(2, r) = mh_time(\"op, s, 2;\"); } " +
    "} " +
    "if (!mp_rank) { med = array(0.0, 4); " +
    "  for (j = 1; j <= 4; ++j) { t = tm(j, ); med(j) = t(sort(t))((mh_reps + 1)/2); } " +
    "  grow, mh_rows, [med]; } " +
    "op = op1 = s = [];";
  for (k = 1; k <= mh_k; ++k) mp_exec, swrite(format="w%d = [];", k);
}

func mh_fmt(t)
{
  if (t >= 1.0) return swrite(format="%.3g s", t);
  return swrite(format="%.3g ms", 1e3*t);
}

lines = ["# Many distributed transforms at once",
  "",
  swrite(format="- %d components of a %d^3 grid on %d ranks (mpy.openmpi, Open MPI's UCX layer, one machine), planning 0.", mh_k, mh_n, mp_size),
  "- One call `op, s` of `morv_mpi_new(dims=, howmany=K)` on the slab of (K, N, N, count), against K calls `op1, w` of a single operator on K separate slabs of (N, N, count); forward, then backward (`op, s, 2`). Each call after a barrier, timed on its slowest rank; medians of " + swrite(format="%d", mh_reps) + " rounds, the two orders alternating.",
  "- Date: " + timestamp() + ".",
  "",
  "| kind | howmany forward | separate forward | ratio | howmany backward | separate backward | ratio |",
  "|---|---|---|---|---|---|---|"];
kinds = ["complex", "real"];
for (i = 1; i <= 2; ++i) {
  m = mh_rows(, i);
  grow, lines, swrite(format="| %s | %s | %s | %.2f | %s | %s | %.2f |", kinds(i),
    mh_fmt(m(1)), mh_fmt(m(3)), m(1)/m(3), mh_fmt(m(2)), mh_fmt(m(4)), m(2)/m(4));
}
grow, lines, ["", "Ratio: howmany / separate; below 1, the single plan wins."];
f = create(mh_out);
write, f, format="%s\n", lines;
close, f;
write, format="%s\n", lines;

