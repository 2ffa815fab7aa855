/* A short pass over every path of the distributed package, for the run
 * under valgrind on 2 ranks: complex and real operators with a slab on
 * each rank and with an empty one, every job in both call forms, every
 * input type, nranks and planning, scatter and gather, wisdom, and
 * errors on one rank.  Results are checked against Yorick's fft.
 */
tol = 1e-12;
last = mp_size - 1;
for (c = 1; c <= 3; ++c) {
  /* [2,5,3]: a slab on every rank; [3,4,3,1]: empty beyond rank 0;
     [2,1,3]: transformed on rank 0 from the gathered vector. */
  d = [&[2,5,3], &[3,4,3,1], &[2,1,3]](c);
  d = *d;
  for (real = 0; real <= 1; ++real) {
    op = morv_mpi_new(dims=d, real=real, planning=c % 2);
    x = t_make(5 + !real, d, c);
    z = real ? dft_first_rows(fft(x, 1), d(2)/2 + 1) : fft(x, 1);
    for (job = 0; job <= 3; ++job) {
      fwd = (job == 0 || job == 3);
      in = fwd ? x : z;
      if (!real) want = fft(in, 1 - 2*!fwd);
      else if (fwd) want = z;
      else want = fft(dft_hermitian(z, d(2)), -1).re;
      if (job >= 2) want /= numberof(x);
      s = t_part(in, op.slab);
      t_slab_close, op(s, job), t_part(want, op.slab), tol,
        swrite(format="real=%d %s job %d", real, pr1(d), job);
      op, s, job;
      t_slab_close, s, t_part(want, op.slab), tol,
        swrite(format="real=%d %s op, s, %d", real, pr1(d), job);
    }
    for (tid = 0; tid <= 6 - real; ++tid) {
      xt = t_make(tid, d, tid);
      g = morv_mpi_gather(op, op(morv_mpi_scatter(op, xt)));
      if (!mp_rank) {
        if (real) w = dft_first_rows(fft(double(xt), 1), d(2)/2 + 1);
        else w = fft(complex(xt), 1);
        t_close, g, w, tol, "gathered transform of " + t_type_names(tid + 1);
      }
    }
    t_ok, _t_run("t = op(array(short, 9, 9, 9))") == "incompatible dimension list",
      "wrong shape";
    s = t_part(x, op.slab);
    code = mp_rank == last ? "t = op(s, 5)" : "t = op(s)";
    t_ok, _t_run(code) == "bad job", "bad job on the last rank";
  }
}
op = morv_mpi_new(dims=[2,6,4], nranks=1);
x = t_make(6, [2,6,4], 7);
t_slab_close, op(t_part(x, op.slab), 2), t_part(fft(x, -1)/24, op.slab), tol,
  "transform on one rank of two";
t_noerror, "morv_mpi_export_wisdom, \"mpi_cover.wisdom\"";
t_noerror, "morv_mpi_import_wisdom, \"mpi_cover.wisdom\"";
t_ok, _t_run("morv_mpi_import_wisdom, \"/nonexistent\"") == "failed to import wisdom from file",
  "missing wisdom file";
code = mp_rank ? "w = morv_mpi_gather(op, 1)" : "w = morv_mpi_gather(op, t_part(x, op.slab))";
t_ok, _t_run(code) == "incompatible dimension list",
  "gather of an array on an empty slab";
/* FFTW's MPI plans can be released only while MPI runs: an operator still
   held when mpy quits keeps them (after MPI_Finalize) and shows as a
   leak.  Released here, they are freed by the free hook, which this run
   checks too. */
op = [];
