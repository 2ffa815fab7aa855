/* Arrays off FFTW's 16-byte alignment.  The interpreter places small
 * arrays at 8 modulo 16 about half of the time; an operator must then run
 * its FFTW_UNALIGNED plans (an aligned plan's SIMD loads would fault or
 * give wrong numbers), and keep using its aligned plans for the arrays
 * that are aligned.  Each case picks its input by address, checks that
 * the pick worked, and transforms it on one operator alternately aligned
 * and not, in every path that reads or writes the caller's storage.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

tol = 1e-11;

/* Address of the data of X modulo 16. */
func al_offset(&x)
{
  text = print(&x)(1);
  at = strfind("0x", text);
  v = 0;
  sread, strpart(text, at(2)+1:0), format="%x", v;
  return v % 16;
}

/* A new array of type TID and dimensions DIMS, filled with t_make's
   pattern (SEED, SYM as there), whose data lie at OFFSET modulo 16 and
   which no other name holds.  Allocations that miss are kept alive until
   the pick, so that the allocator moves on. */
func al_pick(tid, dims, offset, seed, sym=)
{
  data = t_make(tid, dims, seed, sym=sym);
  keep = [];
  for (k = 1; k <= 400; ++k) {
    x = array(structof(data), dims);
    if (al_offset(x) == offset) break;
    grow, keep, &x;
  }
  keep = [];
  x(*) = data(*);
  return x;
}

/* Shapes small enough for the small-block allocator; the lengths 8 and
   12 make FFTW use its SIMD codelets. */
al_shapes = _lst([1,8], [1,12], [2,4,3]);
al_n = 3;

for (s = 1; s <= al_n; ++s) {
  d = _nxt(al_shapes);
  n = numberof(array(0, d));
  zd = d;
  zd(2) = d(2)/2 + 1;
  for (align = 0; align <= 1; ++align) {
    for (planning = 0; planning <= 1; ++planning) {
      cop = morv_new(align=align, planning=planning);
      rop = morv_new(real=1, align=align, planning=planning);
      for (rnd = 1; rnd <= 4; ++rnd) {
        off = (rnd % 2) ? 8 : 0;
        what = swrite(format="%s align=%d planning=%d offset %d",
                      t_dims_text(d), align, planning, off);

        /* op, z: a complex variable transformed in its own storage. */
        z = al_pick(6, d, off, rnd);
        z0 = z;
        t_same, al_offset(z), off, what + ": complex input picked";
        job = rnd - 1;
        op_sign = (job == 0 || job == 3) ? -1 : +1;
        want = dft(z0, op_sign);
        if (job >= 2) want /= n;
        cop, z, job;
        t_result, z, want, tol, what + " op, z, " + pr1(job);
        t_result, cop(z0 + 0, job), want, tol,
          what + " op(z + 0, " + pr1(job) + ")";

        /* op, x: a double variable held by one name is read directly by
           a real operator's forward transform. */
        x = al_pick(5, d, off, rnd);
        x0 = x;
        t_same, al_offset(x), off, what + ": double input picked";
        rop, x, 3*(rnd % 2);
        t_result, x, dft_r2c(x0)/((rnd % 2) ? n : 1), tol,
          what + " real op, x";

        /* op, h, 2: a half spectrum held by one name is read directly by
           the complex-to-real transform. */
        h = al_pick(6, zd, off, rnd);
        h(*) = dft_r2c(t_make(5, d, rnd))(*);
        h0 = h;
        t_same, al_offset(h), off, what + ": half spectrum picked";
        rop, h, 2;
        t_result, h, dft_c2r(h0, d(2))/n, tol, what + " real op, h, 2";
      }
    }
  }
}
