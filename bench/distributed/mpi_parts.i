/* Functions of the distributed benchmark that every rank runs (loaded by
 * bench/distributed/mpi.i with mp_include).
 */

func bm_median(t)
{
  t = t(sort(t));
  return t((numberof(t) + 1)/2);
}

func bm_wall(void)
{
  el = array(0.0, 3);
  timer, el;
  return el(3);
}

func bm_dist(dims, nr, planning, reps, x)
/* DOCUMENT times = bm_dist(dims, nranks, planning, reps, x)
     collective: makes a complex distributed operator of global
     dimension list DIMS over the first NRANKS ranks, scatters rank 0's array X, times its first call (which
     plans) and then REPS forward transforms in place, op, s.  Returns
     on rank 0 [first call, median call], each call timed as the slowest
     rank's time for it. */
{
  op = morv_mpi_new(dims=dims, planning=planning, nranks=nr);
  s0 = morv_mpi_scatter(op, x);
  s = s0;
  t0 = bm_wall();
  op, s;
  first = mp_handin(bm_wall() - t0, max);
  t = array(0.0, reps);
  for (r = 1; r <= reps; ++r) {
    s = s0;
    t0 = bm_wall();
    op, s;
    t(r) = bm_wall() - t0;
  }
  t = mp_handin(t, max);
  if (mp_rank) return;
  return [first, bm_median(t)];
}
