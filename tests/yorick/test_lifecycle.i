/* Operator life cycle under load: thousands of operators created, used in
 * both directions with every job and form, and dropped in every state;
 * hundreds alive at once, each transforming correctly; and the memory of
 * freed operators given back.  Leaks of plans and workspaces are also
 * caught by the memcheck run of this script.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
random_seed, 0.6931;

lc_quick = !(!get_env("MORV_UNDER_VALGRIND"));   /* set by the memcheck run */
lc_shapes = [[1,8,0,0], [1,9,0,0], [1,2,0,0], [2,4,3,0], [2,5,2,0],
             [3,2,3,2], [2,1,7,0], [3,3,1,4], [1,16,0,0], [2,6,6,0],
             [0,0,0,0], [1,1,0,0]];
lc_nshapes = dimsof(lc_shapes)(3);

func lc_shape(s)
{
  d = lc_shapes(, s);
  return d(1:d(1)+1);
}

func lc_pick(n)
/* a random integer 1..N */
{
  return 1 + long(floor(n*random()));
}

func lc_use(op, rdims, neval, &bad)
/* NEVAL evaluations of OP (real-space dimension list RDIMS) with random
   valid jobs, forms and input types, checked against the oracle; the
   first problem is described in BAD.  Returns the number made. */
{
  real = op.real;
  done = 0;
  for (e = 1; e <= neval; ++e) {
    /* An unbound real operator must first see a forward transform. */
    job = (real && is_void(op.dims)) ? 0 : lc_pick(4) - 1;
    c2r = real && (job == 1 || job == 2);
    t = lc_pick(7) - 1;
    if (real && !c2r && t == 6) t = 5;
    form = lc_pick(3) - 1;
    if (lc_pick(5) == 1 && job == 0) job = -1 - (lc_pick(2) - 1);  /* none or nil */
    x = rl_input(real, max(job, 0), rdims, t);
    keep = x;
    want = rl_oracle(real, max(job, 0), x, (rdims(1) ? rdims(2) : 1));
    n0 = op.nevals;
    got = rl_eval(op, x, job, form);
    ++done;
    err = rl_error(got, want);
    if (bad == "" && (err > 1e-11 || op.nevals != n0 + 1 ||
                      (form == 0 && !rl_identical(x, keep)))) {
      bad = swrite(format="real=%d align=%d planning=%d dims=%s job=%d type=%s form=%d: error %g, nevals %d -> %d",
                   real, op.align, op.planning, pr1(rdims), job,
                   t_type_names(t+1), form, err, n0, op.nevals);
    }
  }
  return done;
}

/* Churn: create, use (0 to 4 evaluations) and drop, thousands of times.
   The operator is dropped by assigning nil or by replacing it. */
lc_rounds = 3000;
lc_bad = "";
lc_evals = 0;
lc_unused = 0;
op = [];
for (i = 1; i <= lc_rounds; ++i) {
  real = lc_pick(2) - 1;
  align = lc_pick(2) - 1;
  planning = (lc_pick(4) == 1);
  rdims = lc_shape(lc_pick(lc_nshapes));
  if (lc_pick(2) == 1) op = morv_new(real=real, align=align, planning=planning, dims=rdims);
  else op = morv_new(real=real, align=align, planning=planning);
  neval = lc_pick(5) - 1;
  if (!neval) ++lc_unused;
  lc_evals += lc_use(op, rdims, neval, lc_bad);
  if (lc_pick(2) == 1) op = [];
}
op = [];
t_ok, lc_bad == "", "churn: " + lc_bad;
t_ok, lc_evals > lc_rounds && lc_unused > 0,
  swrite(format="churn: %d operators, %d evaluations, %d never used",
         lc_rounds, lc_evals, lc_unused);

/* Hundreds alive at once: all created first, then each used in turn,
   forward in creation order and backward in reverse order, so that every
   operator runs between the plans of all the others. */
lc_nalive = 400;
lc_ops = save();
lc_dims = save();
lc_in = save();
for (i = 1; i <= lc_nalive; ++i) {
  s = 1 + (i - 1) % lc_nshapes;
  k = (i - 1) / lc_nshapes;
  real = k % 2;
  align = (k / 2) % 2;
  planning = (k / 4) % 2;
  rdims = lc_shape(s);
  save, lc_ops, string(0), morv_new(real=real, align=align, planning=planning,
                                    dims=((i % 3) ? rdims : []));
  save, lc_dims, string(0), rdims;
  save, lc_in, string(0), rl_data(rdims, (real ? (i % 6) : (i % 7)));
}
lc_bad = "";
lc_out = save();
for (i = 1; i <= lc_nalive; ++i) {
  op = lc_ops(noop(i));
  x = lc_in(noop(i));
  rdims = lc_dims(noop(i));
  y = op(x);
  save, lc_out, string(0), y;
  err = rl_error(y, rl_oracle(op.real, 0, x, (rdims(1) ? rdims(2) : 1)));
  if (lc_bad == "" && err > 1e-11)
    lc_bad = swrite(format="operator %d forward: error %g", i, err);
}
for (i = lc_nalive; i >= 1; --i) {
  op = lc_ops(noop(i));
  x = lc_in(noop(i));
  y = lc_out(noop(i));
  op, y, 2;
  err = rl_error(y, (op.real ? double(x) : complex(x)));
  if (lc_bad == "" && err > 1e-11)
    lc_bad = swrite(format="operator %d round trip: error %g", i, err);
  if (lc_bad == "" && op.nevals != 2)
    lc_bad = swrite(format="operator %d: nevals %d, want 2", i, op.nevals);
  if (lc_bad == "" && anyof(op.dims != lc_dims(noop(i))))
    lc_bad = swrite(format="operator %d: dims %s", i, pr1(op.dims));
}
op = [];
t_ok, lc_bad == "", swrite(format="%d operators alive at once: ", lc_nalive) + lc_bad;
lc_ops = lc_dims = lc_in = lc_out = [];

/* Blocks of the interpreter's allocator (workspaces of unaligned
   operators, planning scratch blocks), counted by the test plugin
   morv_memstat: rounds of operators of every kind, made, used in both
   directions (or not at all) and freed, leave no block behind, however
   many operators a round has. */
include, t_source_dir + "tests/valgrind/memstat.i", 1;
func lc_refuse(op, v)
/* 1 when OP accepts V for a backward transform, 0 when it refuses */
{
  if (catch(-1)) return 0;
  z = op(v, 1);
  return 1;
}
func lc_round(n)
{
  extern lc_wrong;
  for (i = 1; i <= n; ++i) {
    real = i % 2;
    op = morv_new(real=real, align=(i/2) % 2, planning=(i % 3 == 0),
                  dims=((i % 4) ? [] : [2, 12, 5]));
    if (i % 7 == 0) continue;                 /* never used */
    x = random(12, 5);
    y = op(x);
    if (i % 5 == 0) continue;                 /* forward plan only */
    op, y, 2;
    lc_wrong += lc_refuse(op, [x(1)]);        /* wrong length: refused */
    z = morv_new(real=real)(x(1));            /* single element */
  }
}
lc_wrong = 0;
lc_round, 20;
lc_alive0 = morv_memstat_alive();
lc_round, 100;
lc_alive1 = morv_memstat_alive();
lc_round, 300;
lc_alive2 = morv_memstat_alive();
t_ok, abs(lc_alive1 - lc_alive0) < 30 && abs(lc_alive2 - lc_alive1) < 30,
  swrite(format="interpreter blocks alive after rounds of 20, 100, 300 operators: %d, %d, %d",
         lc_alive0, lc_alive1, lc_alive2);
t_same, lc_wrong, 0, "wrong dimension lists refused during the rounds";

/* Memory: operators with large workspaces and plans, made and freed in
   cycles, leave the resident size flat.  A workspace or plan kept after
   its operator is freed would add about 100 MB per cycle (50 MB if only
   the aligned or only the unaligned workspaces were kept). */
func lc_rss(void)
/* resident set size in kB, or -1 when /proc is not readable */
{
  f = open("/proc/self/status", "r", 1);
  if (!f) return -1;
  lines = rdline(f, 200);
  close, f;
  i = where(strpart(lines, 1:6) == "VmRSS:");
  if (!numberof(i)) return -1;
  kb = 0;
  sread, strpart(lines(i(1)), 7:), kb;
  return kb;
}

func lc_cycle(n)
/* N operators of 65536 complex elements (1 MB of workspace each, half of
   them aligned), each used in both directions, then all freed. */
{
  ops = save();
  x = random(256, 256);
  for (i = 1; i <= n; ++i) {
    op = morv_new(align=(i % 2), real=(i % 3 == 0));
    y = op(op(x), 2);
    save, ops, string(0), op;
  }
  op = [];
  ops = [];
  return max(abs(y - x));
}

if (lc_quick) {
  write, "note: resident size check skipped under valgrind (memcheck sees leaks)";
} else if (lc_rss() < 0) {
  write, "note: /proc/self/status unreadable; resident size check skipped";
} else {
  e = lc_cycle(100);
  e = max(e, lc_cycle(100));
  rss0 = lc_rss();
  for (c = 1; c <= 4; ++c) e = max(e, lc_cycle(100));
  rss1 = lc_rss();
  t_ok, e < 1e-12, swrite(format="large operators transform: error %g", e);
  /* The C library may keep up to one cycle's peak (about 100 MB) for
     reuse, depending on the order of frees; a leak adds 50 to 100 MB per
     cycle, at least 200 MB over the four. */
  t_ok, rss1 - rss0 < 150000,
    swrite(format="resident size after 4 more cycles of 100 operators: %d kB -> %d kB",
           rss0, rss1);
}
