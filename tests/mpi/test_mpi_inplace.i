/* Where a distributed transform writes.  op, s transforms a complex slab
 * in its own storage (FFTW's local array when its size allows, else
 * through the workspace and back), so every name sharing the slab sees
 * the transform, as with morv_new's operators; storage that holds the
 * input of another transform kind is never destroyed while another name
 * holds it; a view made by reshape never writes the array it views; the
 * function form leaves its argument alone.  Shapes: [3,8,8,12] splits
 * evenly over 2, 3 and 4 ranks (every rank in place); [2,6,5] on 2 ranks
 * gives rank 1 a slab smaller than FFTW's local array (the workspace
 * path), on 4 ranks an empty rank.
 */

tol = 1e-12;

func want_of(op, x, job)
/* this rank's slab of the transform of the whole array X, by Yorick's
   fft */
{
  forward = (job == 0 || job == 3);
  if (op.real) {
    if (forward) w = dft_first_rows(fft(double(x), 1), op.zdims(2));
    else w = fft(dft_hermitian(x, op.dims(2)), -1).re;
  } else {
    w = fft(complex(x), 1 - 2*!forward);
  }
  if (job == 2 || job == 3) {
    n = 1;
    for (i = 2; i <= numberof(op.dims); ++i) n *= op.dims(i);
    w /= n;
  }
  return t_part(w, op.slab);
}

shapes = [&[3,8,8,12], &[2,6,5]];
for (c = 1; c <= numberof(shapes); ++c) {
  d = *shapes(c);
  cop = morv_mpi_new(dims=d);
  rop = morv_mpi_new(dims=d, real=1);
  x = t_make(6, d, c);
  rx = t_make(5, d, c);
  zd = d;
  zd(2) = d(2)/2 + 1;
  hz = t_make(6, zd, c, sym=1);
  s = t_part(x, cop.slab);
  rs = t_part(rx, rop.slab);
  hs = t_part(hz, rop.slab);
  what0 = pr1(d);

  for (job = 0; job <= 3; ++job) {
    what = swrite(format="%s job %d", what0, job);
    /* A complex slab and a name sharing its storage. */
    u = s;
    eq_nocopy, v, u;
    cop, u, job;
    t_slab_close, u, want_of(cop, x, job), tol, what + ": op, u";
    t_same, v, u, what + ": a name sharing u sees the transform";
    /* A view of another array: the viewed array is never written. */
    if (!is_void(s)) {
      w = s;
      reshape, r, &w, complex, dimsof(s);
      cop, r, job;
      t_slab_close, r, want_of(cop, x, job), tol, what + ": op, view";
      t_same, w, s, what + ": the viewed array is unchanged";
      r = [];
    } else {
      cop, s, job;
    }
    /* The function form leaves its argument alone, a temporary too. */
    u = s;
    t_slab_close, cop(u, job), want_of(cop, x, job), tol, what + ": op(u)";
    t_same, u, s, what + ": op(u) leaves u alone";
    t_slab_close, cop((is_void(u) ? [] : u + 0), job), want_of(cop, x, job), tol,
      what + ": op(temporary)";
    /* A real slab receives a new array. */
    su = is_void(s) ? [] : s.re;
    cop, su, job;
    t_slab_close, su, want_of(cop, x.re, job), tol, what + ": op, real u";
  }

  /* Real operator: forward into a new complex array, backward from a
     complex slab, which is destroyed only when nobody else holds it. */
  for (job = 0; job <= 3; ++job) {
    forward = (job == 0 || job == 3);
    what = swrite(format="%s real job %d", what0, job);
    u = forward ? rs : hs;
    eq_nocopy, v, u;
    rop, u, job;
    t_slab_close, u, want_of(rop, (forward ? rx : hz), job), tol,
      what + ": op, u";
    t_same, v, (forward ? rs : hs), what + ": a name sharing u keeps the input";
    u = forward ? rs : hs;
    rop, u, job;
    t_slab_close, u, want_of(rop, (forward ? rx : hz), job), tol,
      what + ": op, u held alone";
    u = forward ? rs : hs;
    t_slab_close, rop(u, job), want_of(rop, (forward ? rx : hz), job), tol,
      what + ": op(u)";
    t_same, u, (forward ? rs : hs), what + ": op(u) leaves u alone";
  }
  /* Backward from the scratch result of a forward call. */
  t_slab_close, rop(rop(rs), 2), t_part(rx, rop.slab), 1e-12,
    what0 + ": backward of a forward temporary";
}

/* The slabs of zeros that morv_mpi_array makes: the shapes and types of
   the operator's slabs, nil where they are empty, and transformed in
   place like any other. */
for (c = 1; c <= numberof(shapes); ++c) {
  d = *shapes(c);
  for (real = 0; real <= 1; ++real) {
    for (tr = 0; tr <= 1; ++tr) {
      op = morv_mpi_new(dims=d, real=real, transposed=tr);
      what = swrite(format="morv_mpi_array %s real=%d transposed=%d", pr1(d), real, tr);
      a = morv_mpi_array(op);
      z = morv_mpi_array(op, 1);
      t_same, dimsof(a), op.slabdims, what + ": real-space slab";
      t_same, dimsof(z), op.zslabdims, what + ": complex slab";
      if (!is_void(a)) {
        t_same, structof(a), (real ? double : complex), what + ": real-space type";
        t_ok, noneof(a), what + ": zeros";
      }
      if (!is_void(z)) t_same, structof(z), complex, what + ": complex type";
      x = t_make((real ? 5 : 6), d, c);
      s = t_part(x, op.slab);
      if (!is_void(a)) a(*) = s(*);
      op, a;
      t_slab_close, a, op(s), tol, what + ": op, a";
    }
  }
}

/* A real operator keeps the slab that a subroutine call replaces, when
   nobody else holds it, and makes it the result of a later call of the
   other direction: a chain of such calls stays right however it goes,
   and an array that a name can still reach (a name sharing it, a
   pointer) is never taken for a result. */
for (c = 1; c <= numberof(shapes); ++c) {
  d = *shapes(c);
  rop = morv_mpi_new(dims=d, real=1);
  rx = t_make(5, d, c + 5);
  rs = t_part(rx, rop.slab);
  zs = want_of(rop, rx, 0);
  what = pr1(d) + " real, a chain of calls";
  u = rs;
  for (i = 1; i <= 3; ++i) {
    rop, u;
    t_slab_close, u, zs, tol, swrite(format="%s: forward %d", what, i);
    rop, u, 2;
    t_slab_close, u, rs, tol, swrite(format="%s: backward %d", what, i);
  }
  /* Shared, the replaced slab stays with the other name: the backward
     and forward calls after it make their results elsewhere. */
  u = rs;
  eq_nocopy, w, u;
  rop, u;
  t_slab_close, u, zs, tol, what + ": forward of a shared slab";
  rop, u, 2;
  t_same, w, rs, what + ": the name sharing the forward's input keeps it";
  t_slab_close, u, rs, tol, what + ": backward after it";
  u = rs;
  p = &u;
  rop, u;
  rop, u, 2;
  t_same, *p, rs, what + ": the pointer's array keeps the forward's input";
  t_slab_close, u, rs, tol, what + ": backward after the pointer";
  /* The function form and other operators' calls leave the chain
     alone; an operator of another shape cannot take its spare. */
  y = rop(u);
  y0 = y;
  rop, u;
  t_slab_close, u, zs, tol, what + ": forward after a function call";
  rop, u, 2;
  t_slab_close, u, rs, tol, what + ": backward after a function call";
  t_same, y, y0, what + ": the function call's result kept";
  /* Transposed: the results have other shapes, the chain holds. */
  top = morv_mpi_new(dims=d, real=1, transposed=1);
  u = rs;
  for (i = 1; i <= 2; ++i) {
    rop, u;
    rop, u, 2;
    top, u;
    top, u, 2;
    t_slab_close, u, rs, tol, swrite(format="%s: two operators in turn, %d", what, i);
  }
}
