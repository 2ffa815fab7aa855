/* The transposed layout: with transposed=1 the forward transform hands
 * back, and the backward one takes, the complex array with its last two
 * dimensions swapped, split along the new last one.  Checked against
 * Yorick's fft of the whole array with those two dimensions swapped, and
 * against the plain layout's result once gathered; scatter and gather
 * with transposed=1 move between the whole array in the plain layout and
 * the transposed slabs.
 */

tol = 1e-12;

func swap_last(w)
/* W with its last two dimensions swapped */
{
  r = dimsof(w)(1);
  return transpose(w, [r - 1, r]);
}

func whole_forward(op, x)
{
  if (op.real) return dft_first_rows(fft(double(x), 1), op.dims(2)/2 + 1);
  return fft(complex(x), 1);
}

/* Shapes: even and uneven splits of both split lengths, empty ranks on
   one side only (5 and 4 planes over 4 ranks), rank 2 real (its halved
   first length is the one split). */
shapes = [&[3,8,6,10], &[3,5,4,6], &[3,6,8,8], &[2,6,5], &[2,9,4],
          &[4,3,4,5,4]];
for (c = 1; c <= numberof(shapes); ++c) {
  d = *shapes(c);
  rank = d(1);
  for (real = 0; real <= 1; ++real) {
    what = swrite(format="%s %s transposed", (real ? "real" : "complex"), pr1(d));
    op = morv_mpi_new(dims=d, real=real, transposed=1);
    plain = morv_mpi_new(dims=d, real=real);
    zd = d;
    if (real) zd(2) = d(2)/2 + 1;
    zt = zd;
    zt(0) = zd(-1);
    zt(-1) = zd(0);
    t_same, op.transposed, 1n, what + ": member";
    t_same, plain.transposed, 0n, what + ": plain member";
    t_same, op.zdims, zt, what + ": zdims in the transposed layout";
    t_same, op.slab, plain.slab, what + ": real-space slab as in the plain layout";
    zs = op.zslab;
    counts = mp_handin(zs(2));
    lows = mp_handin((zs(2) ? zs(1) : 1 + zt(0)), min);
    if (!mp_rank) {
      t_same, counts, zt(0), what + ": complex slabs cover the split length";
      t_same, lows, 1, what + ": complex slabs start at 1";
    }
    if (zs(2)) {
      want_dims = zt;
      want_dims(0) = zs(2);
      t_same, op.zslabdims, want_dims, what + ": zslabdims";
    } else {
      t_same, op.zslabdims, [], what + ": empty complex slab";
    }

    x = t_make((real ? 5 : 6), d, c);
    s = t_part(x, op.slab);
    wt = swap_last(whole_forward(op, x));
    z = op(s);
    t_slab_close, z, t_part(wt, zs), tol, what + ": forward slab";
    g = morv_mpi_gather(op, z, transposed=1);
    gp = morv_mpi_gather(plain, plain(t_part(x, plain.slab)));
    if (!mp_rank) {
      t_close, g, gp, tol, what + ": gathered, equals the plain layout's";
      t_close, g, whole_forward(op, x), tol, what + ": gathered, equals fft";
    }
    /* Backward from the transposed slab, and back by scatter. */
    t_slab_close, op(z, 2), ((real || is_void(s)) ? s : complex(s)), tol,
      what + ": backward scaled gives the input";
    whole = mp_rank ? [] : whole_forward(op, x);
    zsc = morv_mpi_scatter(op, whole, transposed=1);
    t_slab_close, zsc, t_part(wt, zs), 0.0,
      what + ": transposed scatter gives the swapped array's slab";
    if (!real) {
      u = s;
      op, u;
      t_slab_close, u, t_part(wt, zs), tol, what + ": op, u";
      op, u, 2;
      t_slab_close, u, s, tol, what + ": op, u, 2 after op, u";
    }
  }
}

/* Refusals. */
top = morv_mpi_new(dims=[2,6,5], transposed=1);
plain = morv_mpi_new(dims=[2,6,5]);
x = t_make(6, [2,6,5], 1);
s = t_part(x, plain.slab);
last = mp_size - 1;
bad_sets = [&[last], &[0], &indgen(0:last)];
cases = [
  ["op = morv_mpi_new(dims=[2,6,5], transposed=\"yes\")", "op = morv_mpi_new(dims=[2,6,5], transposed=1)", "bad value for TRANSPOSED keyword: expecting an integer scalar"],
  ["op = morv_mpi_new(dims=[2,6,5], transposed=[1,1])", "op = morv_mpi_new(dims=[2,6,5], transposed=1)", "bad value for TRANSPOSED keyword: expecting an integer scalar"],
  ["op = morv_mpi_new(dims=[2,1,5], transposed=1)", "op = morv_mpi_new(dims=[2,1,5])", "transposed= and howmany= need a length above 1 before the last"],
  ["op = morv_mpi_new(dims=[3,1,1,6], transposed=1)", "op = morv_mpi_new(dims=[3,1,1,6])", "transposed= and howmany= need a length above 1 before the last"],
  ["op = morv_mpi_new(dims=[2,6,5])", "op = morv_mpi_new(dims=[2,6,5], transposed=1)", "keywords differ between ranks"],
  ["w = morv_mpi_scatter(plain, x, transposed=1)", "w = morv_mpi_scatter(plain, x)", "bad value for TRANSPOSED keyword: expecting an integer scalar, not 0 only for an operator made with transposed=1"],
  ["w = morv_mpi_gather(plain, s, transposed=1)", "w = morv_mpi_gather(plain, s)", "bad value for TRANSPOSED keyword: expecting an integer scalar, not 0 only for an operator made with transposed=1"],
  ["w = morv_mpi_scatter(top, x, transposed=\"a\")", "w = morv_mpi_scatter(top, x, transposed=1)", "bad value for TRANSPOSED keyword: expecting an integer scalar, not 0 only for an operator made with transposed=1"],
  ["w = morv_mpi_scatter(top, x, size=1)", "w = morv_mpi_scatter(top, x)", "syntax: slab = morv_mpi_scatter(op, x)"],
  ["w = morv_mpi_gather(top, s, 1)", "w = morv_mpi_gather(top, s)", "syntax: x = morv_mpi_gather(op, slab)"],
  ["w = morv_mpi_scatter(top, x, transposed=1)", "w = morv_mpi_scatter(top, x)", "keywords differ between ranks"]];
for (i = 1; i <= dimsof(cases)(3); ++i) {
  cc = cases(, i);
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    msg = cc(3);
    if (numberof(bad) == mp_size && (msg == "keywords differ between ranks"))
      msg = "(no error)";
    t_every, cc(1), cc(2), bad, msg,
      swrite(format="%s on ranks %s", cc(1), pr1(bad));
  }
}
/* A transposed scatter takes the plain layout: its second to last length
   must be the one that is split. */
wrong = mp_rank ? [] : array(complex, 5, 6);
t_every, "w = morv_mpi_scatter(top, wrong, transposed=1)",
  "w = morv_mpi_scatter(top, wrong, transposed=1)", [0],
  "incompatible dimension list",
  "transposed scatter of a (5,6) array for dims [2,6,5]";
