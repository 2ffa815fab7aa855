/* Distributed operators on every rank: complex and real, 2-D to 4-D, with
 * splits of the last dimension that are uneven or leave ranks empty,
 * every job in function and subroutine form, every input type.  Each
 * rank builds the whole arrays itself and checks its slab of the result
 * against Yorick's fft of the whole array; rank 0 also checks the
 * gathered result.
 */

tol = 1e-12;

/* Global dimension lists.  Last lengths 1, 2, 3, 5 and 6 split unevenly
   over 2, 3 and 4 ranks and leave some ranks empty (FFTW gives blocks of
   ceil(n/size) from rank 0 up). */
cases = [&[2,6,5], &[2,7,2], &[2,5,1], &[3,5,4,3], &[3,8,3,6],
         &[3,4,6,5], &[4,3,2,4,5], &[2,16,9],
         /* Lengths 1 before the last: FFTW's MPI planner cannot take a
            complex transform that is 1-D in effect. */
         &[2,1,5], &[3,1,1,6], &[3,1,4,3], &[2,1,1]];

/* Whole input arrays, the same on every rank, and their transforms by
   Yorick's fft: forward for the jobs 0 and 3, backward for 1 and 2. */
func want_whole(op, x, job)
{
  forward = (job == 0 || job == 3);
  if (op.real) {
    if (forward) {
      w = dft_first_rows(fft(double(x), 1), op.zdims(2));
    } else {
      /* x is a half spectrum of a real array: complete it as the
         transform of that array does. */
      w = fft(dft_hermitian(x, op.dims(2)), -1).re;
    }
  } else {
    w = fft(complex(x), 1 - 2*!forward);
  }
  if (job == 2 || job == 3) {
    n = 1;
    for (i = 2; i <= numberof(op.dims); ++i) n *= op.dims(i);
    w /= n;
  }
  return w;
}

func run_job(op, s, job, form)
/* form 1 op(s), 2 op(s, job) (op(s, []) for job 0), 3 op, s, job */
{
  if (form == 1) return job ? op(s, job) : op(s);
  if (form == 2) return job ? op(s, job) : op(s, []);
  y = s;
  if (job) op, y, job;
  else op, y;
  return y;
}
form_text = ["op(s)", "op(s, job)", "op, s, job"];

empty_seen = 0;
uneven_seen = 0;
for (c = 1; c <= numberof(cases); ++c) {
  d = *cases(c);
  for (real = 0; real <= 1; ++real) {
    op = morv_mpi_new(dims=d, real=real);
    what = swrite(format="%s %s", (real ? "real" : "complex"), pr1(d));
    zd = d;
    if (real) zd(2) = d(2)/2 + 1;
    t_same, op.dims, d, what + " dims";
    t_same, op.rdims, d, what + " rdims";
    t_same, op.zdims, zd, what + " zdims";
    t_same, op.real, int(real), what + " real";
    t_same, op.nranks, long(mp_size), what + " nranks";
    t_same, op.slab, op.zslab, what + " complex slab equals real slab";
    sl = op.slab;
    /* The slabs tile the last dimension in rank order. */
    counts = mp_handin(sl(2));
    lows = mp_handin((sl(2) ? sl(1) : 1 + d(0)), min);
    if (!mp_rank) {
      t_same, counts, d(0), what + " slab counts add up";
      t_same, lows, 1, what + " slabs start at 1";
    }
    t_ok, sl(2) == 0 || (sl(1) >= 1 && sl(1) + sl(2) - 1 <= d(0)),
      what + " slab inside the array";
    if (sl(2)) {
      sd = d;
      sd(0) = sl(2);
      t_same, op.slabdims, sd, what + " slabdims";
      sd(2) = zd(2);
      t_same, op.zslabdims, sd, what + " zslabdims";
    } else {
      t_same, op.slabdims, [], what + " slabdims of the empty slab";
      ++empty_seen;
    }
    if (sl(2) != (d(0) + mp_size - 1)/mp_size) ++uneven_seen;

    x = real ? t_make(5, d, c) : t_make(6, d, c);
    z = real ? dft_first_rows(fft(x, 1), zd(2)) : fft(x, 1);
    nev = 0;
    for (job = 0; job <= 3; ++job) {
      in = (job == 0 || job == 3) ? x : z;
      want = t_part(want_whole(op, in, job), sl);
      for (form = 1; form <= 3; ++form) {
        got = run_job(op, t_part(in, sl), job, form);
        ++nev;
        t_slab_close, got, want, tol,
          swrite(format="%s job %d %s", what, job, form_text(form));
      }
      /* The gathered result against fft of the gathered input. */
      whole_in = morv_mpi_gather(op, t_part(in, sl));
      whole = morv_mpi_gather(op, op(t_part(in, sl), job));
      nev++;
      if (!mp_rank) {
        t_close, whole, want_whole(op, whole_in, job), tol,
          swrite(format="%s job %d gathered", what, job);
      } else {
        t_same, whole, [], what + " gather gives nil off rank 0";
      }
    }
    t_same, op.nevals, nev, what + " nevals";
  }
}
/* The table must reach the cases it is there for. */
t_ok, mp_handin(uneven_seen) > 0 || mp_rank, "an uneven split was tested";
if (mp_size >= 3) t_ok, mp_handin(empty_seen) > 0 || mp_rank,
                    "an empty slab was tested";

/* Every numeric input type, forward and backward, complex and real. */
d = [3,6,4,5];
zd = [3,4,4,5];
cop = morv_mpi_new(dims=d);
rop = morv_mpi_new(dims=d, real=1);
for (tid = 0; tid <= 6; ++tid) {
  x = t_make(tid, d, tid);
  s = t_part(x, cop.slab);
  t_slab_close, cop(s), t_part(fft(complex(x), 1), cop.slab), tol,
    "complex forward of " + t_type_names(tid + 1);
  t_slab_close, cop(s, 2), t_part(fft(complex(x), -1)/numberof(x), cop.slab),
    tol, "complex backward of " + t_type_names(tid + 1);
  zx = t_make(tid, zd, tid, sym=1);
  t_slab_close, rop(t_part(zx, rop.zslab), 1),
    t_part(fft(dft_hermitian(zx, d(2)), -1).re, rop.slab), tol,
    "real backward of " + t_type_names(tid + 1);
  if (tid < 6) {
    t_slab_close, rop(s), t_part(dft_first_rows(fft(double(x), 1), zd(2)),
                                 rop.slab), tol,
      "real forward of " + t_type_names(tid + 1);
  }
}

/* Planner rigour 1 gives the same transform; the round trip of a scaled
   backward transform gives the input back. */
for (p = 0; p <= 1; ++p) {
  op = morv_mpi_new(dims=[2,12,10], real=1, planning=p);
  t_same, op.planning, long(p), "planning member";
  x = t_make(5, [2,12,10], 3);
  s = t_part(x, op.slab);
  t_slab_close, op(op(s), 2), s, tol, swrite(format="real round trip, planning %d", p);
  op2 = morv_mpi_new(dims=[2,12,10], planning=p);
  t_slab_close, op2(op2(s), 2), t_part(complex(x), op.slab), tol,
    swrite(format="complex round trip, planning %d", p);
}

/* An operator spread over fewer ranks: the others hold empty slabs and
   still take part in every call. */
for (k = 1; k <= mp_size; ++k) {
  op = morv_mpi_new(dims=[3,4,5,6], nranks=k);
  t_same, op.nranks, long(k), "nranks member";
  t_ok, mp_rank < k || op.slab(2) == 0, swrite(format="nranks=%d: rank %d empty", k, mp_rank);
  x = t_make(6, [3,4,5,6], k);
  /* Several calls in each direction: planning happens once on every
     rank, whether it holds a slab or not. */
  for (rep = 1; rep <= 3; ++rep) {
    for (job = 0; job <= 3; ++job) {
      t_slab_close, op(t_part(x, op.slab), job),
        t_part(want_whole(op, x, job), op.slab), tol,
        swrite(format="transform over %d of %d ranks, job %d, call %d",
               k, mp_size, job, rep);
    }
  }
}
