/* FFTW's threads inside each rank: nthreads=N plans each rank's part of
 * the distributed transform for N threads (the threaded build; the plain
 * build keeps one).  The results must equal those of the one-thread
 * operator and Yorick's fft; the keyword is refused as by morv_new, and
 * must be the same on every rank.
 */

tol = 1e-12;
threaded = morv_threads() > 0;

shapes = [&[3,16,12,20], &[2,64,48], &[3,6,8,8]];
for (c = 1; c <= numberof(shapes); ++c) {
  d = *shapes(c);
  for (real = 0; real <= 1; ++real) {
    for (hm = 1; hm <= 2; ++hm) {
      what = swrite(format="%s %s howmany=%d nthreads=4", (real ? "real" : "complex"),
                    pr1(d), hm);
      op = morv_mpi_new(dims=d, real=real, nthreads=4, howmany=hm);
      one = morv_mpi_new(dims=d, real=real, howmany=hm);
      t_same, op.nthreads, (threaded ? 4 : 1), what + ": member";
      x = t_make((real ? 5 : 6), op.dims, c);
      s = t_part(x, op.slab);
      z = op(s);
      t_slab_close, z, one(s), tol, what + ": forward as one thread";
      if (hm == 1) {
        w = real ? dft_first_rows(fft(x, 1), d(2)/2 + 1) : fft(x, 1);
        t_slab_close, z, t_part(w, op.zslab), tol, what + ": forward against fft";
      }
      t_slab_close, op(z, 2), ((real || is_void(s)) ? s : complex(s)), tol,
        what + ": backward scaled gives the input";
      if (!real) {
        u = s;
        op, u;
        t_slab_close, u, z, tol, what + ": op, u";
      }
    }
  }
}

last = mp_size - 1;
bad_sets = [&[last], &[0], &indgen(0:last)];
cases = [
  ["t = morv_mpi_new(dims=[2,6,5], nthreads=0)", "t = morv_mpi_new(dims=[2,6,5])", "bad value for NTHREADS keyword"],
  ["t = morv_mpi_new(dims=[2,6,5], nthreads=\"a\")", "t = morv_mpi_new(dims=[2,6,5])", "bad value for NTHREADS keyword"],
  ["t = morv_mpi_new(dims=[2,6,5], nthreads=100000)", "t = morv_mpi_new(dims=[2,6,5])", "bad value for NTHREADS keyword"],
  ["t = morv_mpi_new(dims=[2,6,5], nthreads=2)", "t = morv_mpi_new(dims=[2,6,5], nthreads=3)", "keywords differ between ranks"]];
for (i = 1; i <= dimsof(cases)(3); ++i) {
  cc = cases(, i);
  msg = _t_run("morv_new(" + strpart(cc(1), 18:-1) + ")");
  if (i <= 3) t_ok, msg == cc(3), "morv_new refuses it alike: " + cc(1);
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    msg = cc(3);
    if (numberof(bad) == mp_size && msg == "keywords differ between ranks")
      msg = "(no error)";
    t_every, cc(1), cc(2), bad, msg,
      swrite(format="%s on ranks %s", cc(1), pr1(bad));
  }
}
