/* Real-to-real operators (morv_new with R2R), morv_dct and morv_dst, and
 * morv_best_dim with R2R.  Oracle: each kind's matrix written here from
 * its textbook definition (0-based j, k; unnormalised, the convention of
 * FFTW and scipy), applied along each transformed dimension in turn.
 */
include, t_source_dir + "tests/yorick/dft.i", 1;
include, t_source_dir + "tests/yorick/reliability.i", 1;

tol = 1e-11;
r2r_kinds = ["dct1", "dct2", "dct3", "dct4", "dst1", "dst2", "dst3", "dst4",
             "dht"];
/* The inverse kind and the logical length N(n) of each kind. */
r2r_inverse = ["dct1", "dct3", "dct2", "dct4", "dst1", "dst3", "dst2", "dst4",
               "dht"];

func r2r_index(kind) { return where(r2r_kinds == kind)(1); }

func r2r_logical(kind, n)
{
  if (kind == "dct1") return 2*(n - 1);
  if (kind == "dst1") return 2*(n + 1);
  if (kind == "dht") return n;
  return 2*n;
}

func r2r_matrix(kind, n)
/* DOCUMENT m = r2r_matrix(kind, n)
     the n x n matrix of KIND: y(k) = sum_j m(k, j) x(j), 1-based indices
     for 0-based k = k1 - 1 and j = j1 - 1. */
{
  k = double(indgen(0:n-1));
  j = k(-, );
  if (kind == "dct1") {
    w = array(2.0, n);
    w(1) = 1.0;
    w(n) = 1.0;
    return w(-, )*cos(pi*k*j/(n - 1));
  }
  if (kind == "dct2") return 2*cos(pi*k*(2*j + 1)/(2*n));
  if (kind == "dct3") {
    w = array(2.0, n);
    w(1) = 1.0;
    return w(-, )*cos(pi*j*(2*k + 1)/(2*n));
  }
  if (kind == "dct4") return 2*cos(pi*(2*j + 1)*(2*k + 1)/(4*n));
  if (kind == "dst1") return 2*sin(pi*(j + 1)*(k + 1)/(n + 1));
  if (kind == "dst2") return 2*sin(pi*(2*j + 1)*(k + 1)/(2*n));
  if (kind == "dst3") {
    w = array(2.0, n);
    w(n) = 1.0;
    return w(-, )*sin(pi*(j + 1)*(2*k + 1)/(2*n));
  }
  if (kind == "dst4") return 2*sin(pi*(2*j + 1)*(2*k + 1)/(4*n));
  if (kind == "dht") {
    a = 2*pi*double((long(k)*long(j)) % n)/n;
    return cos(a) + sin(a);
  }
  error, "r2r_matrix: unknown kind";
}

func r2r_axis(x, d, kind)
/* DOCUMENT r2r_axis(x, d, kind)
     the transform KIND of the double array X along dimension D. */
{
  dx = dimsof(x);
  n = dx(d + 1);
  a = 1;
  for (i = 1; i < d; ++i) a *= dx(i + 1);
  b = numberof(x)/(a*n);
  x3 = array(0.0, a, n, b);
  x3(*) = x(*);
  m = r2r_matrix(kind, n);
  r3 = array(0.0, a, n, b);
  for (k = 1; k <= n; ++k) r3(, k, ) = (x3*m(k, )(-, , -))(, sum, );
  r = array(0.0, dx);
  r(*) = r3(*);
  return r;
}

func r2r_ref(x, dims_sel, kinds, job)
/* DOCUMENT r2r_ref(x, dims_sel, kinds, job)
     the reference of job JOB of an operator with the kinds KINDS (one
     per dimension of DIMS_SEL, rising) on X. */
{
  r = double(x);
  s = 1.0;
  for (i = 1; i <= numberof(dims_sel); ++i) {
    kind = kinds(i);
    if (job == 1 || job == 2) kind = r2r_inverse(r2r_index(kind));
    r = r2r_axis(r, dims_sel(i), kind);
    s *= r2r_logical(kinds(i), dimsof(x)(dims_sel(i) + 1));
  }
  return job >= 2 ? r/s : r;
}

/* ---- Validation --------------------------------------------------------
   Each case: code, message. */
r2r_bad = [
  ["morv_new(r2r=1)", t_keymsg("bad value for R2R keyword", "1")],
  ["morv_new(r2r=[[\"dct1\",\"dct2\"]])", t_keymsg("bad value for R2R keyword", "a string array of 2 elements")],
  ["morv_new(r2r=&r2r_bad)", t_keymsg("bad value for R2R keyword", "a pointer")],
  ["morv_new(r2r=array(\"dct2\", 11))", t_keymsg("bad value for R2R keyword", "a string array of 11 elements")],
  ["morv_new(r2r=\"dct5\")", t_keymsg("unknown kind in R2R keyword", "\"dct5\"")],
  ["morv_new(r2r=\"DCT2\")", t_keymsg("unknown kind in R2R keyword", "\"DCT2\"")],
  ["morv_new(r2r=[\"dct2\", string(0)])", t_keymsg("unknown kind in R2R keyword", "[\"dct2\",\"\"]")],
  ["morv_new(r2r=\"dct2\", real=1)", "REAL and R2R keywords exclude each other"],
  ["morv_new(real=1, r2r=\"dht\")", "REAL and R2R keywords exclude each other"],
  ["morv_new(r2r=[\"dct2\",\"dst2\"], along=1)",
   "number of R2R kinds differs from the number of transformed dimensions"],
  ["morv_new(r2r=[\"dct2\",\"dst2\"], dims=[3,4,4,4])",
   "number of R2R kinds differs from the number of transformed dimensions"],
  ["morv_new(r2r=[\"dct2\",\"dst2\"], dims=[0])",
   "number of R2R kinds differs from the number of transformed dimensions"],
  ["morv_new(r2r=\"dct1\", dims=[2,4,1])", "dct1 needs a length of at least 2"],
  ["morv_new(r2r=[\"dst1\",\"dct1\"], dims=[2,1,4])", "no error"],
  ["morv_new(r2r=[\"dct1\",\"dst1\"], dims=[2,1,4])",
   "dct1 needs a length of at least 2"],
  ["morv_new(r2r=\"dct2\")(random(3) + 0i)",
   "invalid complex input for real-to-real transform"],
  ["morv_new(r2r=\"dct2\")([\"a\"])", "invalid non-numerical data type"],
  ["morv_new(r2r=\"dct2\", dims=[1,4])(random(5))", "incompatible dimension list"],
  ["morv_new(r2r=\"dct2\")(random(4), 4)", "bad job"]];
for (k = 1; k <= dimsof(r2r_bad)(3); ++k) {
  if (r2r_bad(2, k) == "no error") t_noerror, "o = " + r2r_bad(1, k) + ";";
  else t_error, "o = " + r2r_bad(1, k) + ";", r2r_bad(2, k);
}

/* An unbound dct1 operator refuses a length-1 input, stays unbound, and
   binds to a later one; a list of kinds is checked against the rank at
   binding. */
u1 = morv_new(r2r="dct1");
t_error, "r = u1([2.0]);", "dct1 needs a length of at least 2";
t_same, u1.dims, [], "dct1 operator unbound after a refused length";
t_close, u1([2.0, 3.0]), r2r_ref([2.0, 3.0], [1], ["dct1"], 0), tol,
  "dct1 operator binds to a later input";
u2 = morv_new(r2r=["dct2", "dst2"]);
t_error, "r = u2(random(3));",
  "number of R2R kinds differs from the number of transformed dimensions";
t_same, u2.dims, [], "r2r list operator unbound after a refused rank";
t_same, u2.nevals, 0, "no evaluation counted";

/* ---- Members -----------------------------------------------------------
   op.r2r by rising dimension number, as op.along; a kind list goes with
   ALONG in the order given. */
t_same, morv_new().r2r, [], "op.r2r of a complex operator";
t_same, morv_new(r2r=[]).r2r, [], "op.r2r with R2R=[]";
t_same, morv_new(r2r=[]).real, 0n, "R2R=[] is absent";
t_same, morv_new(r2r="dst3").r2r, "dst3", "op.r2r unbound, one kind";
t_same, morv_new(r2r="dst3", dims=[3,2,3,4]).r2r, ["dst3","dst3","dst3"],
  "op.r2r bound, one kind on every dimension";
t_same, morv_new(r2r="dht", dims=[0]).r2r, [], "op.r2r of a scalar operator";
t_same, morv_new(r2r=["dct1","dst2"], along=[3,1]).r2r, ["dst2","dct1"],
  "op.r2r with ALONG=[3,1] follows the rising dimension numbers";
t_same, morv_new(r2r=["dct1","dst2"], along=[3,1]).along, [1,3],
  "op.along with R2R";
mop = morv_new(r2r="dct2", dims=[2,5,4]);
t_same, mop.real, 0n, "op.real of an r2r operator";
t_same, mop.zdims, [2,5,4], "op.zdims of an r2r operator";
t_same, mop.dims, [2,5,4], "op.dims of an r2r operator";

/* ALONG=[3,1] with kinds [dct1, dst2]: dct1 on dimension 3, dst2 on 1. */
x = t_make(5, [3,4,3,5], 3);
pop = morv_new(r2r=["dct1","dst2"], along=[3,1]);
t_close, pop(x), r2r_ref(x, [1,3], ["dst2","dct1"], 0), tol,
  "kinds paired with ALONG as given";

/* ---- One dimension: every kind, lengths of both parities and primes,
   every job, both forms. */
lengths = [1, 2, 3, 4, 5, 7, 8, 11, 16];
for (ik = 1; ik <= numberof(r2r_kinds); ++ik) {
  kind = r2r_kinds(ik);
  for (il = 1; il <= numberof(lengths); ++il) {
    n = lengths(il);
    if (kind == "dct1" && n < 2) continue;
    x = t_make(5, [1, n], ik + il);
    op = morv_new(r2r=kind);
    for (job = 0; job <= 3; ++job) {
      what = swrite(format="%s n=%d job %d", kind, n, job);
      want = r2r_ref(x, [1], [kind], job);
      t_result, op(x, job), want, tol, what;
      v = x + 0.0;
      op, v, job;
      t_close, v, want, tol, what + " subroutine";
    }
    t_close, op(op(x), 2), x, tol, kind + swrite(format=" n=%d round trip", n);
  }
}

/* ---- Ranks 2 and 3: mixed kinds, ALONG subsets, jobs, forms, input
   types, alignment, planning and threads.  Each case: dimension list,
   transformed dimensions, their kinds. */
func r2r_case(dims, sel, kinds) { return save(dims=dims, sel=sel, kinds=kinds); }
cases = save(
  a=r2r_case([2,4,5], [1,2], ["dct2","dst1"]),
  b=r2r_case([2,7,2], [1,2], ["dht","dct1"]),
  c=r2r_case([2,3,6], [2], ["dst4"]),
  d=r2r_case([3,3,4,5], [1,2,3], ["dct3","dst3","dct4"]),
  e=r2r_case([3,5,2,3], [1,3], ["dst2","dht"]),
  f=r2r_case([3,2,5,4], [2], ["dct1"]),
  g=r2r_case([3,4,1,3], [1,2,3], ["dct2","dct2","dct2"]));
settings = [[0, 0, 1], [1, 0, 1], [0, 1, 1], [1, 1, 2]];  /* align, planning, nthreads */
for (ic = 1; ic <= cases(*); ++ic) {
  c = cases(noop(ic));
  for (is = 1; is <= dimsof(settings)(3); ++is) {
    st = settings(, is);
    tid = [5, 2, 4, 0](is);   /* double, int, float, char input */
    x = t_make(tid, c.dims, ic*7 + is);
    /* The kinds: one name when they are all alike, so that both forms
       of the keyword are run. */
    kinds = allof(c.kinds == c.kinds(1)) ? c.kinds(1) : c.kinds;
    along = numberof(c.sel) < c.dims(1) ? c.sel : [];
    op = morv_new(r2r=kinds, along=along, align=st(1), planning=st(2),
                  nthreads=st(3));
    for (job = 0; job <= 3; ++job) {
      what = swrite(format="%s kinds %s along %s align %d planning %d "
                    + "nthreads %d type %s job %d", t_dims_text(c.dims),
                    pr1(c.kinds), pr1(c.sel), st(1), st(2), st(3),
                    t_type_names(tid + 1), job);
      want = r2r_ref(x, c.sel, c.kinds, job);
      t_result, op(x, job), want, tol, what;
      v = x;
      op, v, job;
      t_result, v, want, tol, what + " subroutine";
    }
    t_close, op(op(x), 2), double(x), tol, "round trip " + t_dims_text(c.dims);
  }
}

/* Every kind on larger lengths, round trip only. */
for (ik = 1; ik <= numberof(r2r_kinds); ++ik) {
  x = random(64, 97) - 0.5;
  op = morv_new(r2r=r2r_kinds(ik), planning=1);
  t_close, op(op(x), 2), x, tol, r2r_kinds(ik) + " round trip 64x97";
  t_close, op(op(x, 3), 1), x, tol, r2r_kinds(ik) + " round trip by job 3 then 1";
}

/* One element and a scalar: a transform of one point is not the identity
   (dct2 doubles it), a scalar has no dimension to transform. */
t_same, morv_new(r2r="dct2")([3.0]), [6.0], "dct2 of one point";
t_same, morv_new(r2r="dht")([3.0]), [3.0], "dht of one point";
t_same, morv_new(r2r="dst1")(array(2.0, 1, 1)), array(8.0, 1, 1),
  "dst1 of a 1x1 array (2 on each dimension)";
t_same, morv_new(r2r="dct2")(3), 3.0, "scalar through an r2r operator";
t_same, morv_new(r2r="dct2")(3, 2), 3.0, "scalar through a scaled job";

/* ---- Storage: the function form never changes its input; the
   subroutine form transforms a double variable alone in its own
   storage, and gives a new array to one that another name shares. */
op = morv_new(r2r="dct2");
x0 = random(16, 8);
x = x0;
y = op(x);
t_same, x, x0, "function form leaves its input";
x = x0;
eq_nocopy, xs, x;
op, x;
t_close, x, r2r_ref(x0, [1,2], ["dct2","dct2"], 0), tol, "shared variable transformed";
t_same, xs, x0, "the name sharing it keeps the input";
x = x0;
p = &x;
op, x;
t_same, *p, x0, "the array a pointer holds keeps the input";
t_close, x, r2r_ref(x0, [1,2], ["dct2","dct2"], 0), tol,
  "variable held by a pointer transformed";
f = float(x0);
op, f;
t_same, structof(f), double, "a float variable receives a double result";
t_close, f, r2r_ref(float(x0), [1,2], ["dct2","dct2"], 0), tol,
  "float variable transformed";
t_error, "op, x0 + 0;",
  "when called as a subroutine, argument must be a simple variable, not a temporary expression";

/* ---- morv_dct and morv_dst against the oracle, with scipy's norms. */
func r2r_norm_ref(x, sel, kind, norm, inverse)
{
  job = inverse ? (norm == "forward" ? 1 : 2) : (norm == "forward" ? 3 : 0);
  return r2r_ref(x, sel, array(kind, numberof(sel)), job);
}
x = t_make(5, [2,6,5], 11);
for (t = 1; t <= 4; ++t) {
  for (family = 1; family <= 2; ++family) {
    name = ["dct", "dst"](family);
    kind = name + swrite(format="%d", t);
    if (family == 1) {
      fwd = morv_dct;
      inv = morv_idct;
    } else {
      fwd = morv_dst;
      inv = morv_idst;
    }
    for (inorm = 1; inorm <= 2; ++inorm) {
      norm = ["backward", "forward"](inorm);
      t_close, fwd(x, t, norm=norm), r2r_norm_ref(x, [1,2], kind, norm, 0), tol,
        "morv_" + kind + " norm=" + norm;
      t_close, inv(x, t, 2, norm=norm), r2r_norm_ref(x, [2], kind, norm, 1), tol,
        "morv_i" + kind + " along 2 norm=" + norm;
    }
    t_close, inv(fwd(x, t, norm="ortho"), t, norm="ortho"), x, tol,
      "morv_" + kind + " ortho round trip";
    /* Orthonormal: the transforms of the identity's columns make an
       orthogonal matrix, for an even and an odd length. */
    for (n = 5; n <= 6; ++n) {
      c = fwd(unit(n), t, 1, norm="ortho");
      t_close, c(+, )*c(+, ), unit(n), tol,
        swrite(format="morv_%s ortho is orthogonal, n=%d", kind, n);
    }
  }
}
/* Ortho of dct2 is the orthonormal DCT-II: sqrt(1/(4n)) on y(0),
   sqrt(1/(2n)) elsewhere. */
x = t_make(5, [1,7], 2);
want = r2r_ref(x, [1], ["dct2"], 0)/sqrt(2*7);
want(1) /= sqrt(2);
t_close, morv_dct(x, norm="ortho"), want, tol, "dct2 ortho weights";
t_same, morv_dct(5), 5.0, "morv_dct of a scalar";
t_close, morv_dct(char([1,2,3])), r2r_ref([1.,2,3], [1], ["dct2"], 0), tol,
  "morv_dct of chars, default type 2";
dct_bad = [
  ["morv_dct(random(4), 5)", "morv_dct: TYPE must be 1, 2, 3 or 4, got 5"],
  ["morv_idst(random(4), 1.0)", "morv_idst: TYPE must be 1, 2, 3 or 4, got 1"],
  ["morv_dct(random(4), norm=\"none\")",
   "morv_dct: NORM must be \"backward\", \"ortho\" or \"forward\", got \"none\""],
  ["morv_dct(random(4), 2, norm=\"Ortho\")",
   "morv_dct: NORM must be \"backward\", \"ortho\" or \"forward\", got \"Ortho\""],
  ["morv_dst(random(4), norm=1)",
   "morv_dst: NORM must be \"backward\", \"ortho\" or \"forward\", got 1"],
  ["morv_dct(random(4,3), 2, 3)",
   "morv_dct: ALONG must be dimension numbers from 1 to 2, got 3"],
  ["morv_dct(random(4,3), 2, [1,0])",
   "morv_dct: ALONG must be dimension numbers from 1 to 2, got [1,0]"],
  ["morv_dct(random(4) + 1i)",
   "morv_dct: expecting an integer or real array, got a complex array of 4 elements"],
  ["morv_dct(random(4,1), 1, 2)", "dct1 needs a length of at least 2"]];
for (k = 1; k <= dimsof(dct_bad)(3); ++k) {
  t_error, "o = " + dct_bad(1, k) + ";", dct_bad(2, k);
}

/* ---- morv_best_dim with R2R: the transform FFTW runs for the kind,
   n - 1 points for dct1, n + 1 for dst1, n for the others, has a length
   of factors 2, 3, 5, 7 and at most one 11 or 13; and no shorter length
   not below n has. */
func r2r_smooth(m)
{
  if (m < 1) return 0;
  for (i = 1; i <= 4; ++i) {
    p = [2, 3, 5, 7](i);
    while (m % p == 0) m /= p;
  }
  return m == 1 || m == 11 || m == 13;
}
func r2r_fast(kind, m)
{
  if (kind == "dct1") return m >= 2 && r2r_smooth(m - 1);
  if (kind == "dst1") return r2r_smooth(m + 1);
  return r2r_smooth(m);
}
ns = [1, 2, 3, 17, 97, 1000, 1024, 4096, 4097, 65536, 100003];
for (ik = 1; ik <= numberof(r2r_kinds); ++ik) {
  kind = r2r_kinds(ik);
  for (i = 1; i <= numberof(ns); ++i) {
    n = ns(i);
    l = morv_best_dim(n, r2r=kind);
    ok = l >= n && r2r_fast(kind, l);
    for (m = n; m < l && ok; ++m) ok = !r2r_fast(kind, m);
    t_ok, ok, swrite(format="morv_best_dim(%d, r2r=\"%s\") = %d", n, kind, l);
  }
}
t_same, morv_best_dim(4096, r2r="dst1"), 4115, "dst1 length for 4096";
t_same, morv_best_dim(1, r2r="dct1"), 2, "dct1 needs two points";
t_same, morv_best_dim(97, r2r=[]), 98, "R2R=[] is absent";
best_bad = [
  ["morv_best_dim(8, r2r=\"dct9\")",
   t_keymsg("unknown kind in R2R keyword", "\"dct9\"", "a kind among dct1-dct4, dst1-dst4, dht")],
  ["morv_best_dim(8, r2r=2)", t_keymsg("bad value for R2R keyword", "2", "a kind among dct1-dct4, dst1-dst4, dht")],
  ["morv_best_dim(8, r2r=[\"dct1\"])",
   t_keymsg("bad value for R2R keyword", "[\"dct1\"]", "a kind among dct1-dct4, dst1-dst4, dht")],
  ["morv_best_dim(8, kind=\"dct1\")", "morv_best_dim takes no keyword but R2R"],
  ["morv_best_dim(r2r=\"dct1\")", "morv_best_dim takes exactly one argument"],
  ["morv_best_dim(8, 9, r2r=\"dct1\")", "morv_best_dim takes exactly one argument"],
  ["morv_best_dim(0, r2r=\"dst1\")", "invalid dimension length"]];
for (k = 1; k <= dimsof(best_bad)(3); ++k) {
  t_error, "o = " + best_bad(1, k) + ";", best_bad(2, k);
}

/* ---- Floating-point traps: Inf and NaN propagate through every route
   (function form on a variable and on a temporary, subroutine form;
   aligned or not) without an interpreter error, the input of a function
   form is kept, and the interpreter's traps are given back.  No
   arithmetic here touches Inf or NaN. */
fp_big = 1e308;
fp_traps = (rl_run("extern fp_y; fp_y = fp_big*10.0;") != "");
for (align = 0; align <= 1; ++align) {
  for (ik = 1; ik <= numberof(r2r_kinds); ++ik) {
    kind = r2r_kinds(ik);
    fp_op = morv_new(r2r=kind, align=align, dims=[1,5]);
    for (what = 1; what <= 2; ++what) {
      for (form = 0; form <= 2; ++form) {
        fp_x = rl_special(random(5) - 0.5, what, 1);
        keep = fp_x;
        label = swrite(format="%s align=%d %s form %d", kind, align,
                       (what == 1 ? "Inf" : "NaN"), form);
        msg = rl_run("extern fp_y; fp_y = rl_eval(fp_op, fp_x, 2, " +
                     swrite(format="%d", form) + ");");
        t_ok, msg == "", label + ": completes, got \"" + msg + "\"";
        if (msg != "") continue;
        /* The first element enters every output of every kind with a
           coefficient that is not zero. */
        t_ok, noneof(rl_finite(fp_y)), label + ": reaches every output";
        if (form != 2) t_ok, rl_identical(fp_x, keep), label + ": input kept";
        if (fp_traps) t_ok, rl_run("fp_z = fp_big*10.0;") != "",
                        label + ": traps given back";
      }
    }
    xf = random(5);
    t_close, fp_op(xf), r2r_ref(xf, [1], [kind], 0), tol,
      kind + ": finite transform after the special ones";
  }
}
