/*
 * mpi.i --
 *
 * Times a complex forward 3-D transform distributed over 1, 2 and 4 ranks
 * of mpy (FFTW's MPI library, morv_fftw3_mpi) beside the serial operator
 * and Yorick's own fft, in one run, and writes a markdown report.  Runs on
 * rank 0 of
 *
 *   mpirun ... -np 4 mpy.openmpi -batch bench/distributed/mpi.i BUILD_DIR SOURCE_DIR \
 *          OUTPUT.md [--quick]
 *
 * (bench/distributed/run starts it).  The distributed operators of 1 and 2 ranks
 * are made with nranks=, inside the same 4-rank job; the other ranks hold
 * empty slabs and wait.  Every time is a median per call of the forward
 * transform in place (op, s), the first call (which plans) timed on its
 * own; a distributed call counts as long as its slowest rank.
 */

_b_argv = get_argv();
if (numberof(_b_argv) < 4) error, "usage: mpi.i BUILD_DIR SOURCE_DIR OUTPUT.md [--quick]";
b_build = _b_argv(2) + "/";
b_source = _b_argv(3) + "/";
b_output = _b_argv(4);
b_quick = anyof(_b_argv == "--quick");
if (mp_size < 2) error, "the distributed benchmark needs mpirun with 2 or more ranks";

mp_exec, "plug_dir, _(\"" + b_build + "\", plug_dir());";
mp_include, b_source + "morv_fftw3.i";
mp_include, b_source + "morv_fftw3_mpi.i";
mp_include, b_source + "bench/distributed/mpi_parts.i";

n = b_quick ? 64 : 256;
reps = b_quick ? 3 : 10;
fft_reps = b_quick ? 2 : 3;
dims = [3, n, n, n];
ranks = [1, 2, 4];
ranks = ranks(where(ranks <= mp_size));

x = random(n, n, n) + 1i*random(n, n, n);

func bm_text(t)
{
  if (t >= 1.0) return swrite(format="%.3g s", t);
  if (t >= 1e-3) return swrite(format="%.3g ms", t*1e3);
  return swrite(format="%.3g µs", t*1e6);
}

/* Yorick's fft, with its workspace set up once. */
ws = fft_setup(dimsof(x));
t = array(0.0, fft_reps);
for (r = 1; r <= fft_reps; ++r) {
  t0 = bm_wall();
  z = fft(x, 1, setup=ws);
  t(r) = bm_wall() - t0;
}
t_fft = bm_median(t);
zref = z;
z = ws = [];

rows = [];
worst = 0.0;
for (planning = 0; planning <= 1; ++planning) {
  /* The serial operator, on rank 0 alone, without and with align. */
  serial = [];
  for (align = 0; align <= 1; ++align) {
    sop = morv_new(planning=planning, align=align);
    y = x;
    t0 = bm_wall();
    sop, y;
    s_first = bm_wall() - t0;
    worst = max(worst, max(abs(y - zref))/max(abs(zref)));
    t = array(0.0, reps);
    for (r = 1; r <= reps; ++r) {
      y = x;
      t0 = bm_wall();
      sop, y;
      t(r) = bm_wall() - t0;
    }
    grow, serial, [[bm_median(t), s_first]];
    sop = y = [];
  }
  /* Speed-ups are taken over the faster serial operator. */
  s_med = min(serial(1, ));

  cells = [];
  for (i = 1; i <= numberof(ranks); ++i) {
    mp_exec, swrite(format="bm_res = bm_dist([3,%d,%d,%d], %d, %d, %d, x);",
                    n, n, n, ranks(i), planning, reps);
    grow, cells, swrite(format="%s (%.2f×; first %s)", bm_text(bm_res(2)),
                        s_med/bm_res(2), bm_text(bm_res(1)));
  }
  row = swrite(format="| %d^3 | %d | %s (first %s) | %s (first %s) | %s (%.2f×) |",
               n, planning, bm_text(serial(1,1)), bm_text(serial(2,1)),
               bm_text(serial(1,2)), bm_text(serial(2,2)), bm_text(t_fft),
               t_fft/s_med);
  for (i = 1; i <= numberof(cells); ++i) row += " " + cells(i) + " |";
  grow, rows, row;
}

/* The distributed result equals the serial one. */
mp_exec, swrite(format="bm_op = morv_mpi_new(dims=[3,%d,%d,%d]); " +
                "bm_z = morv_mpi_gather(bm_op, bm_op(morv_mpi_scatter(bm_op, x)));",
                n, n, n);
dist_err = max(abs(bm_z - zref))/max(abs(zref));
bm_z = [];

f = create(b_output);
write, f, format="%s\n", "# Against the serial operators and Yorick's fft";
write, f, format="%s\n", "";
write, f, format="- Ranks: %d (mpy.openmpi, Open MPI over loopback, UCX layer), one machine\n", mp_size;
write, f, format="- Date: %s\n", timestamp();
write, f, format="- Transform: complex forward %d^3, in place (`op, s`); Yorick's fft as `fft(x, 1, setup=ws)`\n", n;
write, f, format="- Largest relative difference from Yorick's fft: serial %.1e, distributed %.1e\n", worst, dist_err;
write, f, format="%s\n", "";
write, f, format="%s\n", "Medians per call; `(s×)` after a distributed time: speed-up over the faster serial operator at the same planning; after Yorick's fft: that operator's speed-up over it. `first`: the first call, which plans.";
write, f, format="%s\n", "";
head = "| case | planning | serial, align 0 | serial, align 1 | Yorick's fft |";
line = "|---|---|---|---|---|";
for (i = 1; i <= numberof(ranks); ++i) {
  head += swrite(format=" %d rank%s |", ranks(i), (ranks(i) > 1 ? "s" : ""));
  line += "---|";
}
write, f, format="%s\n", head;
write, f, format="%s\n", line;
write, f, format="%s\n", rows;
close, f;
write, format="%s\n", rdline(open(b_output), 100)(where(rdline(open(b_output), 100)));
if (dist_err > 1e-12) error, "the distributed transform differs from Yorick's fft";
