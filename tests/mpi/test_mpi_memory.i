/* Memory exhaustion on some ranks only.  FFTW's own allocator aborts the
 * process when it fails, and an allocation of the interpreter raises an
 * error on its rank alone, which would leave the other ranks waiting in
 * the next collective call.  So every rank checks, before creation,
 * planning, a transform, a scatter or a gather, that what it is about to
 * take can be had, and the ranks agree: every rank raises the same error
 * and nothing has changed.
 *
 * A rank is put short of memory by lowering its own address-space limit
 * (prlimit on its process) to its current size plus a few megabytes, for
 * the one call under test.  Sweeps of that room, from a little to more
 * than the call needs, check that the call either completes with the
 * right result or fails with one of the allocation errors on every rank
 * alike, and that the operator is right afterwards.
 */

tol = 1e-9;
mb = 2.0^20;
last = mp_size - 1;

func mm_status(key)
/* the first number after KEY in /proc/self/status, in bytes */
{
  f = open("/proc/self/status", "r");
  lines = rdline(f, 200);
  close, f;
  i = where(strpart(lines, 1:strlen(key)) == key)(1);
  kb = 0;
  sread, strpart(lines(i), strlen(key) + 1:), kb;
  return 1024.0*kb;
}

func mm_soft_limit(void)
/* the soft address-space limit, in bytes, or -1 for none */
{
  f = open("/proc/self/limits", "r");
  lines = rdline(f, 100);
  close, f;
  i = where(strpart(lines, 1:17) == "Max address space")(1);
  w = strtok(strpart(lines(i), 18:))(1);
  if (w == "unlimited") return -1.0;
  v = 0.0;
  sread, w, v;
  return v;
}

f = open("/proc/self/stat", "r");
mm_pid = 0;
sread, rdline(f), mm_pid;
close, f;
mm_free_limit = mm_soft_limit();

func mm_limit(room)
/* DOCUMENT mm_limit, room
     limits this rank's address space to its current size plus ROOM
     bytes; ROOM < 0 restores the limit found at the start.  Returns 1
     when the limit took effect. */
{
  if (room < 0) want = mm_free_limit;
  else want = floor((mm_status("VmSize:") + room)/4096.0)*4096.0;
  text = (want < 0) ? "unlimited" : swrite(format="%.0f", want);
  system, swrite(format="prlimit --pid %d --as=%s:", mm_pid, text);
  return mm_soft_limit() == want;
}

func mm_run(code, bad, room)
/* runs CODE on every rank, the ranks listed in BAD with only ROOM bytes
   of address space to spare; returns the error message, "(no error)"
   for none.  The code's results go to the globals t and u (exec makes
   the other names local to the code). */
{
  limited = anyof(mp_rank == bad);
  if (limited && !mm_limit(room)) return "(limit not set: prlimit)";
  got = _t_run("extern t, u; " + code);
  if (limited && !mm_limit(-1)) return "(limit not lifted: prlimit)";
  return got;
}

func mm_every(code, bad, room, msg, what)
/* mm_run, checking that every rank raises MSG */
{
  got = mm_run(code, bad, room);
  t_ok, got == msg, what + ": got error \"" + got + "\", want \"" + msg + "\"";
}

func mm_sample(x, k)
/* the forward DFT of the elements of X at the 0-based frequencies K, by
   direct sums */
{
  x = x(*);
  n = numberof(x);
  j = indgen(0:n-1);
  r = array(complex, numberof(k));
  for (i = 1; i <= numberof(k); ++i) {
    r(i) = sum(x*exp((-2i*pi/n)*double((j*k(i)) % n)));
  }
  return r;
}

/* A complex and a real operator of 16 MB slabs on every rank. */
d = [2, 1024, 1024*mp_size];
cop = morv_mpi_new(dims=d);
rop = morv_mpi_new(dims=d, real=1);
x = t_make(6, d, 1);
s = t_part(x, cop.slab);
want_s = t_part(fft(x, 1), cop.slab);
rx = x.re;
rs = t_part(rx, rop.slab);
want_rs = t_part(dft_first_rows(fft(rx, 1), d(2)/2 + 1), rop.slab);
w = 16.0*numberof(s);
good = 0;

func usable(what)
/* the operators still transform right after WHAT, and count only the
   calls that completed */
{
  extern good;
  t_slab_close, cop(s), want_s, tol, what + ": complex operator still works";
  t_slab_close, rop(rs), want_rs, tol, what + ": real operator still works";
  ++good;
  t_same, cop.nevals, good, what + ": nevals counts completed calls only";
}
usable, "start";
t_ok, mm_limit(-1), "prlimit sets this rank's address-space limit";

bad_sets = [&[0], &[last], &indgen(0:last)];
if (mp_size > 2) grow, bad_sets, &[1];

/* One fault per case: code, room in slabs W, message.  Each room is far
   below what the call needs, and holds MPI's and the interpreter's small
   allocations.  Creation takes no slab-sized memory (a call runs in its
   own arrays, or makes the workspace when it first needs it), so it
   completes on ranks short of memory.  The backward transform of a real
   operator into a new result needs the workspace beside it (the input
   is not to be destroyed): with room for the result only, the workspace
   is refused.  dc and dr make 42 MB arrays, above the 32 MB up to which
   the C library may serve an allocation from memory it keeps for reuse,
   which no limit would stop. */
dc = [2, 2048, 1344*mp_size];
dr = [2, 2048, 2688*mp_size];
rz = rop(rs);
rzw = 16.0*numberof(rz);
cases = [
  ["t = morv_mpi_new(dims=dc)", "1.5", "(no error)"],
  ["t = morv_mpi_new(dims=dr, real=1)", "1.5", "(no error)"],
  ["t = cop(s)", "0.5", "failed to allocate result array"],
  ["t = rop(rs)", "0.5", "failed to allocate result array"],
  ["t = morv_mpi_new(dims=d, real=1); u = t(rz, 1)", "0.75", "failed to allocate FFTW workspace"]];
for (i = 1; i <= dimsof(cases)(3); ++i) {
  for (b = 1; b <= numberof(bad_sets); ++b) {
    bad = *bad_sets(b);
    t = u = [];
    room = 0.0;
    sread, cases(2, i), room;
    what = swrite(format="%s, ranks %s short of memory", cases(1, i), pr1(bad));
    mm_every, cases(1, i), bad, room*w, cases(3, i), what;
    if (cases(3, i) != "(no error)") {
      t_same, u, [], what + ": nothing assigned";
      if (strpart(cases(1, i), 1:13) != "t = morv_mpi_") t_same, t, [], what + ": nothing assigned";
    } else {
      t_ok, !is_void(t) && t.dims(1) == 2, what + ": the operator is made";
    }
    usable, what;
  }
}

/* A shape that rank 0 alone would hold (the others hold empty slabs):
   made, since it takes nothing until it is applied. */
mm_every, "t = morv_mpi_new(dims=[2, 2^20, 2^20], nranks=1)", [0], 1.5*w,
  "(no error)", "16 TB on rank 0 alone";
t_same, t.slab, (mp_rank ? [2^20 + 1, 0] : [1, 2^20]), "16 TB on rank 0 alone: its slab";
t = [];

/* A complex slab transformed in place takes less than a slab beside it
   (FFTW's exchange buffer between ranks): op, u completes on ranks with
   room for one slab, where a copy and a result would need two.  The
   backward transform of a real operator makes a real result of half the
   slab; a rank without room for it fails, and u is left as it was. */
for (b = 1; b <= numberof(bad_sets); ++b) {
  bad = *bad_sets(b);
  u = s;
  what = swrite(format="cop, u with ranks %s short of memory", pr1(bad));
  mm_every, "cop, u", bad, w, "(no error)", what;
  t_slab_close, u, want_s, tol, what + ": u transformed";
  ++good;
  u = rz;
  what = swrite(format="rop, u, 1 with ranks %s short of memory", pr1(bad));
  mm_every, "rop, u, 1", bad, 0.25*w, "failed to allocate result array", what;
  t_same, u, rz, what + ": u unchanged";
  usable, what;
}

/* Scatters and gathers of 32 MB slabs (of 1024 columns each, FFTW's
   blocks): a gather larger than rank 0's memory, or a slab that a rank
   cannot hold, must leave no rank waiting in MPI. */
g = morv_mpi_new(dims=[2, 2048, 1024*mp_size]);
t_same, g.slab, [1024*mp_rank + 1, 1024], "slab of the exchange operator";
gs = array(mp_rank + 1i, g.slabdims);
gx = [];
if (!mp_rank) {
  gx = array(complex, g.dims);
  for (r = 0; r < mp_size; ++r) gx(, 1024*r + 1:1024*(r + 1)) = r + 1i;
}
gw = 16.0*numberof(gs);
mm_every, "t = morv_mpi_gather(g, gs)", [0], 0.5*gw,
  "failed to allocate result array", "gather with rank 0 short of memory";
t_same, t, [], "failed gather assigns nothing";
for (b = 1; b <= numberof(bad_sets); ++b) {
  bad = *bad_sets(b);
  what = swrite(format="scatter with ranks %s short of memory", pr1(bad));
  mm_every, "t = morv_mpi_scatter(g, gx)", bad, 0.5*gw,
    "failed to allocate result array", what;
  t_same, t, [], what + ": nothing assigned";
}
t = morv_mpi_gather(g, gs);
if (!mp_rank) t_same, t, gx, "gather after the failed ones";
t = morv_mpi_scatter(g, gx);
t_same, t, gs, "scatter after the failed ones";
g = gs = gx = t = [];
usable, "failed scatters and gathers";

/* A planned transform whose own buffers cannot be had: FFTW takes
   buffers of the length of a large prime factor while it transforms, 64
   MB here, on rank 0 of a gathered operator (lengths 1 but the last). */
p2 = 4194301;   /* prime */
pop = morv_mpi_new(dims=[2, 1, p2]);
pin = t_make(6, [2, 1, p2], 4);
pis = t_part(pin, pop.slab);
t = pop(pis);
t = [];
mm_every, "t = pop(pis)", [0], 16.0*numberof(pis) + 4.0*mb,
  "failed to allocate FFTW workspace", "prime length with rank 0 short of memory";
t_same, t, [], "prime length, failed call: nothing assigned";
t_same, pop.nevals, 1, "prime length, failed call: nevals";
t = pop(pis);
if (!is_void(t)) {
  sl = pop.slab;
  kk = sl(1) - 1 + [0, 1, sl(2)/2, sl(2) - 1];
  t_close, t(kk - sl(1) + 2), mm_sample(pin, kk), 1e-8,
    "prime length after the failed call";
}
pop = pin = pis = t = [];

/* Sweeps: a new operator, one call with the ranks of BAD given from a
   little to more than the call needs.  Every rank must end alike, with a
   right result or an allocation error, and the error of planning (and,
   for the gathered operators, of the whole vector on rank 0) must show
   somewhere.  Afterwards the operator must be right.  Gathered complex
   operators (lengths 1 but the last) are transformed on rank 0; the
   prime length takes FFTW's buffers for large prime factors.
   Columns: dims, real, planning, job, steps, step in W, messages that
   must show (bits: 1 result, 2 workspace, 4 plan). */
allowed = ["(no error)", "failed to allocate result array",
           "failed to allocate FFTW workspace",
           "failed to allocate FFTW plan for forward transform",
           "failed to allocate FFTW plan for backward transform"];
n1 = 2^22;
p1 = 1048573;   /* prime */
sweeps = [
  [&[2, 1024, 1024*mp_size], &[0, 0, 0, 20, 0.25, 5]],
  [&[2, 1024, 1024*mp_size], &[0, 1, 1, 20, 0.25, 5]],
  [&[2, 1024, 1024*mp_size], &[1, 0, 0, 20, 0.25, 5]],
  [&[2, 1024, 1024*mp_size], &[1, 0, 1, 20, 0.25, 5]],
  [&[3, 64, 128, 128*mp_size], &[1, 0, 3, 20, 0.25, 5]],
  [&[2, 1, n1], &[0, 0, 3, 24, 0.25, 7]],
  [&[2, 1, p1], &[0, 0, 0, 30, 0.5, 7]]];
for (c = 1; c <= dimsof(sweeps)(3); ++c) {
  sd = *sweeps(1, c);
  sp = *sweeps(2, c);
  real = long(sp(1));
  job = long(sp(3));
  forward = (job == 0 || job == 3);
  op = morv_mpi_new(dims=sd, real=real, planning=long(sp(2)));
  gathered = !real && allof(sd(2:-1) == 1);
  /* Input and expected slab of the result. */
  if (real && !forward) {
    zd = sd;
    zd(2) = sd(2)/2 + 1;
    in = t_make(6, zd, c, sym=1);
    want = t_part(fft(dft_hermitian(in, sd(2)), -1).re, op.slab);
  } else {
    in = t_make((real ? 5 : 6), sd, c);
    if (gathered) {
      want = [];
    } else if (real) {
      want = t_part(dft_first_rows(fft(in, 1), sd(2)/2 + 1), op.slab);
    } else {
      want = t_part(fft(in, 1 - 2*!forward), op.slab);
    }
  }
  nt = 1;
  for (j = 2; j <= numberof(sd); ++j) nt *= sd(j);
  if (job >= 2 && !is_void(want)) want /= nt;
  is = t_part(in, op.slab);
  /* The step unit: the bytes of rank 0's vector or of a complex slab. */
  ws = 16.0*(gathered ? sd(0) : numberof(is));
  seen = 0;
  nev = 0;
  bad = gathered ? [0] : [last];
  what0 = swrite(format="dims=%s real=%d planning=%d job=%d, rank %d short",
                 pr1(sd), real, long(sp(2)), job, bad(1));
  for (k = 0; k <= long(sp(4)); ++k) {
    t = [];
    room = 2.0*mb + k*sp(5)*ws;
    got = mm_run("t = op(is, job)", bad, room);
    what = swrite(format="%s of %.1f MB", what0, room/mb);
    i = where(allowed == got);
    i = numberof(i) ? i(1) : 0;
    t_ok, i > 0, what + ": unexpected \"" + got + "\"";
    t_ok, mp_handin(i, min) == mp_handin(i, max) || mp_rank,
      what + ": the same outcome on every rank";
    if (i == 1) {
      ++nev;
    } else {
      t_same, t, [], what + ": nothing assigned";
      seen |= (i == 2 ? 1 : (i == 3 ? 2 : 4));
    }
    t_same, op.nevals, nev, what + ": nevals";
    if (i == 1 && !gathered) t_slab_close, t, want, tol, what;
  }
  t_ok, i == 1, what0 + ": completes with room enough";
  seen = mp_handin(seen, max);
  if (!mp_rank) {
    must = long(sp(6));
    t_ok, (seen & must) == must,
      swrite(format="%s: errors seen %d, want %d", what0, seen, must);
  }
  t = op(is, job);
  if (gathered) {
    /* Sampled frequencies of this rank's part, by direct sums. */
    if (!is_void(t)) {
      sl = op.slab;
      kk = sl(1) - 1 + [0, 1, sl(2)/2, sl(2) - 1];
      ref = mm_sample(in, kk);
      if (job >= 2) ref /= nt;
      t_close, t(kk - sl(1) + 2), ref, 1e-8, what0 + ": afterwards";
    }
  } else {
    t_slab_close, t, want, tol, what0 + ": afterwards";
  }
  op = t = in = is = want = [];
}
usable, "sweeps";
