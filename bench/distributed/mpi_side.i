/*
 * mpi_side.i --
 *
 * The distributed operator's side of bench/distributed/side: on every rank of
 *
 *   mpirun ... -np R mpy.openmpi -batch bench/distributed/mpi_side.i BUILD_DIR \
 *          SOURCE_DIR N1 N2 N3 KIND PLANNING REPS [NRANKS]
 *
 * makes op = morv_mpi_new(dims=[3,N1,N2,N3], real=, planning=PLANNING,
 * nranks=NRANKS) (KIND c2c or real; NRANKS R by default), fills this
 * rank's slab in place (no scatter of a whole array), makes the first
 * forward and backward calls (which plan), then times REPS pairs of
 * op, s (forward) and op, s, 1 (backward, unscaled), each call after a
 * barrier and counted as long as its slowest rank, as bench/distributed/mpi_raw.cpp
 * times FFTW's own plans.  Rank 0 prints the same "KEY VALUE..." lines
 * as that program:
 *   ranks / case / plan_forward, plan_backward (the first calls) /
 *   forward, backward (medians) / forward_all, backward_all /
 *   rank I hwm_kb K start_kb K0 local_bytes B
 * with VmHWM read after the timed calls and after mpy and the libraries
 * were loaded, and B the bytes of the rank's complex slab,
 * 16*numberof(zslab).  mpy runs MPI on 2 ranks or more, so a transform
 * on one rank is NRANKS=1 in a job of 2, whose second rank holds an
 * empty slab ("ranks 1 of 2").
 */

ms_self = current_include();

/* VmHWM of this process in kB, from /proc/self/status. */
func ms_hwm(void)
{
  f = open("/proc/self/status", "r", 1);
  if (!f) return -1;
  l = rdline(f, 200);
  close, f;
  i = where(strpart(l, 1:6) == "VmHWM:");
  if (!numberof(i)) return -1;
  kb = 0;
  sread, strpart(l(i(1)), 7:), kb;
  return kb;
}

func ms_wall(void)
{
  el = array(0.0, 3);
  timer, el;
  return el(3);
}

func ms_median(t)
{
  t = t(sort(t));
  return t((numberof(t) + 1)/2);
}

/* Every rank waits until all have arrived: up the fan-in, then down. */
func ms_barrier(void)
{
  mp_handin;
  go = 1;
  mp_handout, go;
}

func ms_run(dims, real, planning, reps, nr)
/* DOCUMENT res = ms_run(dims, real, planning, reps, nranks)
     collective: the measurement described at the top of this file.
     Returns on rank 0 [[first forward, first backward], [per-rank
     VmHWM, start VmHWM, slab bytes] for every rank, forward times,
     backward times] as pointers. */
{
  start_kb = ms_hwm();
  op = morv_mpi_new(dims=dims, real=real, planning=planning, nranks=nr);
  /* The slab is filled one plane at a time, so that no temporary array
     of its size raises the high-water mark. */
  s = [];
  sd = op.slabdims;
  if (!is_void(sd)) {
    plane = sd(1:-1);
    plane(1) = numberof(plane) - 1;
    s = real ? array(0.0, sd) : array(0i, sd);
    for (k = 1; k <= sd(0); ++k) {
      if (real) s(.., k) = random(plane);
      else s.re(.., k) = random(plane);
    }
  }
  zd = op.zslabdims;
  bytes = is_void(zd) ? 0.0 : 16.0;
  for (i = 2; i <= numberof(zd); ++i) bytes *= zd(i);
  ms_barrier;
  t0 = ms_wall();
  op, s;
  first_f = ms_wall() - t0;
  ms_barrier;
  t0 = ms_wall();
  op, s, 1;
  first_b = ms_wall() - t0;
  tf = tb = array(0.0, reps);
  for (r = 1; r <= reps; ++r) {
    ms_barrier;
    t0 = ms_wall();
    op, s;
    tf(r) = ms_wall() - t0;
    ms_barrier;
    t0 = ms_wall();
    op, s, 1;
    tb(r) = ms_wall() - t0;
  }
  hwm = ms_hwm();
  if (op.nevals != 2*reps + 2) error, "the operator did not count every call";
  first = mp_handin([first_f, first_b], max);
  tf = mp_handin(tf, max);
  tb = mp_handin(tb, max);
  mem = array(0.0, 3, mp_size);
  mem(, mp_rank + 1) = [hwm, start_kb, bytes];
  mem = mp_handin(mem);
  if (mp_rank) return;
  return [&first, &mem, &tf, &tb];
}

func ms_main(void)
{
  argv = get_argv();
  if (numberof(argv) < 9) {
    error, "usage: mpi_side.i BUILD_DIR SOURCE_DIR N1 N2 N3 KIND PLANNING REPS [NRANKS]";
  }
  build = argv(2) + "/";
  source = argv(3) + "/";
  n = long(tonum(argv(4:6)));
  kind = argv(7);
  planning = long(tonum(argv(8)));
  reps = long(tonum(argv(9)));
  nr = numberof(argv) >= 10 ? long(tonum(argv(10))) : mp_size;
  if (kind != "c2c" && kind != "real") error, "KIND must be c2c or real";
  if (anyof(n < 1) || n(1) < 2 || (planning != 0 && planning != 1) || reps < 1
      || nr < 1 || nr > mp_size) {
    error, "bad N1 N2 N3, PLANNING (0 or 1), REPS or NRANKS";
  }
  /* Each pair multiplies the data by N1*N2*N3: keep below overflow. */
  if (reps*log10(double(n(1))*n(2)*n(3)) > 290) error, "too many REPS for these lengths";

  mp_exec, "plug_dir, _(\"" + build + "\", plug_dir());";
  mp_include, source + "morv_fftw3_mpi.i";
  mp_include, ms_self;
  mp_exec, swrite(format="ms_res = ms_run([3,%d,%d,%d], %d, %d, %d, %d);",
                  n(1), n(2), n(3), (kind == "real"), planning, reps, nr);
  first = *ms_res(1);
  mem = *ms_res(2);
  tf = *ms_res(3);
  tb = *ms_res(4);
  write, format="ranks %d of %d\n", nr, mp_size;
  write, format="case %d %d %d %s %d\n", n(1), n(2), n(3), kind, planning;
  write, format="plan_forward %.9g\nplan_backward %.9g\n", first(1), first(2);
  write, format="forward %.9g\nbackward %.9g\n", ms_median(tf), ms_median(tb);
  write, format="forward_all%s\n", sum(swrite(format=" %.9g", tf));
  write, format="backward_all%s\n", sum(swrite(format=" %.9g", tb));
  for (i = 1; i <= mp_size; ++i) {
    write, format="rank %d hwm_kb %d start_kb %d local_bytes %.0f\n",
      i - 1, long(mem(1, i)), long(mem(2, i)), mem(3, i);
  }
}

/* Rank 0 at startup runs the benchmark; the parallel include of this
   file from ms_main only defines the functions. */
if (mp_exec()) ms_main;
