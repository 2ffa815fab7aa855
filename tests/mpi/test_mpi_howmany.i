/* Many transforms at once: howmany=K makes slabs of a first dimension of
 * length K, the components of a field (FFTW's interleaved howmany), each
 * transformed over the other dimensions in one plan.  Each component of
 * the result must equal the transform of that component alone by an
 * operator of the same dimensions, and Yorick's fft of the whole
 * component; in the plain and the transposed layouts, complex and real,
 * every job, and through scatter and gather.
 */

tol = 1e-12;

func comp_want(op, x, job)
/* the forward transform (JOB 0 or 3) of the whole array X, component by
   component (first dimension), by Yorick's fft along all the other
   dimensions; in the operator's layout */
{
  rk = dimsof(x)(1);
  dirs = array(1, rk);
  dirs(1) = 0;
  w = fft(complex(x), dirs);
  if (op.real) w = w(, 1:op.dims(3)/2 + 1, ..);
  if (job == 3) {
    n = 1;
    for (i = 3; i <= numberof(op.dims); ++i) n *= op.dims(i);
    w /= n;
  }
  if (op.transposed) w = transpose(w, [rk - 1, rk]);
  return w;
}

shapes = [&[3,8,6,10], &[2,6,5], &[3,5,4,6]];
for (c = 1; c <= numberof(shapes); ++c) {
  d = *shapes(c);
  rk = d(1) + 1;
  for (real = 0; real <= 1; ++real) {
    for (tr = 0; tr <= 1; ++tr) {
      what = swrite(format="%s %s howmany=3%s", (real ? "real" : "complex"),
                    pr1(d), (tr ? " transposed" : ""));
      op = morv_mpi_new(dims=d, real=real, howmany=3, transposed=tr);
      one = morv_mpi_new(dims=d, real=real, transposed=tr);
      t_same, op.howmany, 3, what + ": member";
      t_same, one.howmany, 1, what + ": default member";
      t_same, op.dims, grow([rk, 3], d(2:)), what + ": dims";
      t_same, op.slab, one.slab, what + ": the same split";
      t_same, op.zslab, one.zslab, what + ": the same complex split";
      if (op.slab(2)) {
        t_same, op.slabdims, grow([rk, 3], one.slabdims(2:)), what + ": slabdims";
      }
      x = t_make((real ? 5 : 6), op.dims, c);
      s = t_part(x, op.slab);
      z = op(s);
      t_slab_close, z, t_part(comp_want(op, x, 0), op.zslab), tol,
        what + ": forward against fft";
      /* Each component against the single operator. */
      for (k = 1; k <= 3; ++k) {
        zk = is_void(z) ? [] : z(k, ..);
        sk = is_void(s) ? [] : s(k, ..);
        t_slab_close, zk, one(sk), tol,
          swrite(format="%s: component %d as alone", what, k);
      }
      t_slab_close, op(z, 2), (is_void(s) ? [] : (real ? s : complex(s))), tol,
        what + ": backward scaled gives the input";
      if (!real) {
        u = s;
        op, u, 3;
        t_slab_close, u, t_part(comp_want(op, x, 3), op.zslab), tol,
          what + ": op, u, 3";
      }
      g = morv_mpi_gather(op, z, transposed=tr);
      if (!mp_rank) {
        plainw = comp_want(op, x, 0);
        if (tr) plainw = transpose(plainw, [rk - 1, rk]);
        t_close, g, plainw, tol, what + ": gathered";
      }
      t_slab_close, morv_mpi_scatter(op, x), s, 0.0, what + ": scatter";
    }
  }
}

/* Refusals. */
last = mp_size - 1;
bad_sets = [&[last], &[0], &indgen(0:last)];
op = morv_mpi_new(dims=[2,6,5], howmany=2);
s = is_void(op.slabdims) ? [] : array(complex, op.slabdims);
cases = [
  ["t = morv_mpi_new(dims=[2,6,5], howmany=0)", "t = morv_mpi_new(dims=[2,6,5])", "bad value for HOWMANY keyword: expecting an integer of at least 1"],
  ["t = morv_mpi_new(dims=[2,6,5], howmany=2.0)", "t = morv_mpi_new(dims=[2,6,5])", "bad value for HOWMANY keyword: expecting an integer of at least 1"],
  ["t = morv_mpi_new(dims=[2,1,5], howmany=2)", "t = morv_mpi_new(dims=[2,1,5])", "transposed= and howmany= need a length above 1 before the last"],
  ["t = morv_mpi_new(dims=[10,2,2,2,2,2,2,2,2,2,2], howmany=2)", "t = morv_mpi_new(dims=[2,6,5])", "too many dimensions"],
  ["t = morv_mpi_new(dims=[2,6,5], howmany=3)", "t = morv_mpi_new(dims=[2,6,5], howmany=2)", "keywords differ between ranks"],
  ["t = op(array(complex, 6, 5))", "t = op(s)", "incompatible dimension list"],
  ["t = op(array(complex, 3, 6, 5))", "t = op(s)", "incompatible dimension list"]];
for (i = 1; i <= dimsof(cases)(3); ++i) {
  cc = cases(, i);
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    msg = cc(3);
    if (numberof(bad) == mp_size && msg == "keywords differ between ranks")
      msg = "(no error)";
    t_every, cc(1), cc(2), bad, msg,
      swrite(format="%s on ranks %s", cc(1), pr1(bad));
  }
}
