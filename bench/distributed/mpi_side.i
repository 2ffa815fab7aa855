/*
 * mpi_side.i --
 *
 * The distributed operator's side of bench/distributed/side: on every rank of
 *
 *   mpirun ... -np R mpy.openmpi -batch bench/distributed/mpi_side.i BUILD_DIR \
 *          SOURCE_DIR N1 N2 N3 KIND PLANNING REPS [NRANKS [HOWMANY [WISDOM]]]
 *
 * makes op = morv_mpi_new(dims=[3,N1,N2,N3], real=, planning=PLANNING,
 * nranks=NRANKS, howmany=HOWMANY) (KIND c2c or real; NRANKS R and
 * HOWMANY 1 by default; a WISDOM file other than "-" is imported with
 * morv_mpi_import_wisdom first, so that the operator plans as the raw
 * program that wrote it), fills this
 * rank's slab in place (no scatter of a whole array), makes the first
 * forward and backward calls (which plan), then times REPS pairs of
 * op, s (forward) and op, s, 1 (backward, unscaled), each call after a
 * barrier and counted as long as its slowest rank, as bench/distributed/mpi_raw.cpp
 * times FFTW's own plans.  Then it times REPS isolated function calls
 * z = op(s) and y = op(z, 1) with z still held: each makes a new result
 * (the first forward one may take the slab that the chain left to the
 * operator; the others find none), and the backward one cannot run in
 * its input.  Rank 0 prints the same "KEY VALUE..." lines as that
 * program:
 *   ranks / case / plan_forward, plan_backward (the first calls) /
 *   forward, backward (medians) / forward_all, backward_all /
 *   iso_forward_all, iso_backward_all (the isolated calls) /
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

func ms_run(dims, real, planning, reps, nr, k, wisdom)
/* DOCUMENT res = ms_run(dims, real, planning, reps, nranks, howmany, wisdom)
     collective: the measurement described at the top of this file.
     Returns on rank 0 [[first forward, first backward], [per-rank
     VmHWM, start VmHWM, slab bytes] for every rank, forward times,
     backward times, isolated forward and backward times] as pointers. */
{
  start_kb = ms_hwm();
  if (wisdom != "-") morv_mpi_import_wisdom, wisdom;
  op = morv_mpi_new(dims=dims, real=real, planning=planning, nranks=nr,
                    howmany=k);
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
  itf = itb = array(0.0, reps);
  for (r = 1; r <= reps; ++r) {
    z = y = [];
    ms_barrier;
    t0 = ms_wall();
    z = op(s);
    itf(r) = ms_wall() - t0;
    ms_barrier;
    t0 = ms_wall();
    y = op(z, 1);
    itb(r) = ms_wall() - t0;
  }
  z = y = [];
  first = mp_handin([first_f, first_b], max);
  tf = mp_handin(tf, max);
  tb = mp_handin(tb, max);
  itf = mp_handin(itf, max);
  itb = mp_handin(itb, max);
  mem = array(0.0, 3, mp_size);
  mem(, mp_rank + 1) = [hwm, start_kb, bytes];
  mem = mp_handin(mem);
  if (mp_rank) return;
  return [&first, &mem, &tf, &tb, &itf, &itb];
}

func ms_main(void)
{
  argv = get_argv();
  if (numberof(argv) < 9) {
    error, "usage: mpi_side.i BUILD_DIR SOURCE_DIR N1 N2 N3 KIND PLANNING REPS [NRANKS [HOWMANY [WISDOM]]]";
  }
  build = argv(2) + "/";
  source = argv(3) + "/";
  n = long(tonum(argv(4:6)));
  kind = argv(7);
  planning = long(tonum(argv(8)));
  reps = long(tonum(argv(9)));
  nr = numberof(argv) >= 10 ? long(tonum(argv(10))) : mp_size;
  k = numberof(argv) >= 11 ? long(tonum(argv(11))) : 1;
  wisdom = numberof(argv) >= 12 ? argv(12) : "-";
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
  mp_exec, swrite(format="ms_res = ms_run([3,%d,%d,%d], %d, %d, %d, %d, %d, \"%s\");",
                  n(1), n(2), n(3), (kind == "real"), planning, reps, nr, k,
                  wisdom);
  first = *ms_res(1);
  mem = *ms_res(2);
  tf = *ms_res(3);
  tb = *ms_res(4);
  itf = *ms_res(5);
  itb = *ms_res(6);
  write, format="ranks %d of %d\n", nr, mp_size;
  write, format="case %d %d %d %s %d howmany %d\n", n(1), n(2), n(3), kind,
    planning, k;
  write, format="plan_forward %.9g\nplan_backward %.9g\n", first(1), first(2);
  write, format="forward %.9g\nbackward %.9g\n", ms_median(tf), ms_median(tb);
  write, format="forward_all%s\n", sum(swrite(format=" %.9g", tf));
  write, format="backward_all%s\n", sum(swrite(format=" %.9g", tb));
  write, format="iso_forward_all%s\n", sum(swrite(format=" %.9g", itf));
  write, format="iso_backward_all%s\n", sum(swrite(format=" %.9g", itb));
  for (i = 1; i <= mp_size; ++i) {
    write, format="rank %d hwm_kb %d start_kb %d local_bytes %.0f\n",
      i - 1, long(mem(1, i)), long(mem(2, i)), mem(3, i);
  }
}

/* Rank 0 at startup runs the benchmark; the parallel include of this
   file from ms_main only defines the functions. */
if (mp_exec()) ms_main;
