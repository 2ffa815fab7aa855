/* The padded rows of a real operator: a forward call copies the slab's
 * rows into FFTW's padded rows, a backward call copies them back out, in
 * slices over the operator's threads once a rank writes 16 MB or more.
 * Odd and even first lengths, K interleaved components (rows of K*n1
 * values, odd when K and n1 are), the scaled forward job, one thread and
 * four; the forward result against Yorick's fft, the backward one, by
 * function call and in a chain of op, u, against the input.
 */

tol = 1e-12;

/* Columns: n1, n2, planes per rank, howmany, nthreads.  The last two
   rows write 17 MB or more on each rank. */
cases = [[7, 6, 3, 1, 1], [8, 6, 3, 1, 1], [7, 6, 3, 3, 1], [6, 5, 2, 3, 4],
         [255, 256, 34, 1, 4], [256, 256, 34, 1, 4]];
for (c = 1; c <= dimsof(cases)(3); ++c) {
  cc = cases(, c);
  d = [3, cc(1), cc(2), cc(3)*mp_size];
  hm = cc(4);
  what = swrite(format="real %s howmany=%d nthreads=%d", pr1(d), hm, cc(5));
  op = morv_mpi_new(dims=d, real=1, howmany=hm, nthreads=cc(5));
  x = t_make(5, op.dims, c);
  s = t_part(x, op.slab);
  /* Yorick's fft over the transform's dimensions, cut to the half
     spectrum along the first of them. */
  rk = dimsof(x)(1);
  dirs = array(1, rk);
  if (hm > 1) dirs(1) = 0;
  w = fft(complex(x), dirs);
  h = d(2)/2 + 1;
  w = hm > 1 ? w(, 1:h, ..) : w(1:h, ..);
  want = t_part(w, op.zslab);
  w = [];
  z = op(s);
  t_slab_close, z, want, tol, what + ": forward against fft";
  nt = d(2)*d(3)*d(4);
  t_slab_close, op(s, 3), want/nt, tol, what + ": scaled forward against fft";
  t_slab_close, op(z, 2), s, tol, what + ": scaled backward gives the input";
  u = s;
  op, u;
  t_slab_close, u, want, tol, what + ": op, u";
  op, u, 2;
  t_slab_close, u, s, tol, what + ": op, u, 2 gives the input";
  op, u;
  op, u, 2;
  t_slab_close, u, s, tol, what + ": a second forward-backward pair";
  x = s = z = u = want = [];
}
