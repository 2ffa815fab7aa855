/* Non-uniform FFTs (morv_nufft).  Oracle: the direct sum, a matrix of
 * exp(sign*1i*k.x) built here from the points and the mode numbers (or
 * the target frequencies), on small sizes; the relative l2 error must be
 * at most twice the tolerance asked for.
 */

/* ---- Oracle ------------------------------------------------------------ */

/* Mode numbers of a dimension of N modes: centred (-n/2 first) or in
   fft's order (MO = 1). */
func nu_k(n, mo)
{
  k = indgen(n) - 1 - n/2;
  return mo ? roll(k, -(n/2)) : k;
}

/* The matrix of exp(sgn*1i*k.x): one row per mode (first dimension
   fastest), one column per point of PTS (m x d). */
func nu_matrix(n, pts, sgn, mo)
{
  d = numberof(n);
  m = dimsof(pts)(2);
  ph = array(0.0, n(1), (d > 1 ? n(2) : 1), (d > 2 ? n(3) : 1), m);
  ph += nu_k(n(1), mo)(, -, -, -)*pts(, 1)(-, -, -, );
  if (d > 1) ph += nu_k(n(2), mo)(-, , -, -)*pts(, 2)(-, -, -, );
  if (d > 2) ph += nu_k(n(3), mo)(-, -, , -)*pts(, 3)(-, -, -, );
  e = exp(sgn*1i*ph);
  return reform(e, [2, numberof(e)/m, m]);
}

/* The matrix of exp(sgn*1i*s.x), one row per target of S (k x d). */
func nu_matrix3(s, pts, sgn)
{
  ph = 0.0;
  for (i = 1; i <= dimsof(pts)(3); ++i) ph += s(, i)(, -)*pts(, i)(-, );
  return exp(sgn*1i*ph);
}

func nu_rel(a, b)
{
  return sqrt(sum(abs(a - b)^2)/sum(abs(b)^2));
}

/* M points in D dimensions: "uniform" on [-pi, pi), "cluster" (most of
   them within 0.05 of one place), "edge" (on -pi and just below pi, and
   some uniform). */
func nu_points(kind, m, d)
{
  p = 2*pi*(random(m, d) - 0.5);
  if (kind == "cluster") {
    p(:m - m/10, ) = 0.05*random_n(m - m/10, d) + 1.3;
  } else if (kind == "edge") {
    p(1:m/4, ) = -pi;
    p(m/4 + 1:m/2, ) = pi*(1 - 1e-12);
  }
  return p;
}

/* The operator of TYPE over points P (and targets S, type 3). */
func nu_make(type, dims, p, s, tol, sgn, mo)
{
  d = dimsof(p)(3);
  if (type == 3) {
    return morv_nufft(3, d, x=p(, 1), y=(d > 1 ? p(, 2) : []),
                      z=(d > 2 ? p(, 3) : []), s=s(, 1), t=(d > 1 ? s(, 2) : []),
                      u=(d > 2 ? s(, 3) : []), tol=tol, sign=sgn);
  }
  return morv_nufft(type, dims, x=p(, 1), y=(d > 1 ? p(, 2) : []),
                    z=(d > 2 ? p(, 3) : []), tol=tol, sign=sgn, modeord=mo);
}

/* ---- Accuracy against the direct sum ----------------------------------- */

/* type, d, n1, n2, n3 (type 3: target count), sign, modeord, tol,
   points, vectors */
nu_cases = [
  ["1", "1", "16", "", "", "-1", "0", "1e-2", "uniform", "1"],
  ["1", "1", "17", "", "", "1", "1", "1e-6", "cluster", "3"],
  ["1", "2", "12", "9", "", "-1", "1", "1e-9", "uniform", "1"],
  ["1", "3", "8", "7", "6", "1", "0", "1e-12", "edge", "2"],
  ["1", "2", "10", "11", "", "1", "0", "1e-6", "cluster", "1"],
  ["2", "1", "21", "", "", "1", "0", "1e-12", "cluster", "1"],
  ["2", "1", "20", "", "", "-1", "1", "1e-9", "edge", "2"],
  ["2", "2", "9", "8", "", "-1", "0", "1e-6", "uniform", "1"],
  ["2", "3", "7", "6", "9", "-1", "1", "1e-2", "cluster", "1"],
  ["2", "3", "6", "8", "5", "1", "0", "1e-9", "uniform", "3"],
  ["3", "1", "90", "", "", "-1", "0", "1e-2", "uniform", "1"],
  ["3", "1", "70", "", "", "1", "0", "1e-12", "cluster", "2"],
  ["3", "2", "80", "", "", "-1", "0", "1e-9", "uniform", "1"],
  ["3", "3", "60", "", "", "1", "0", "1e-6", "cluster", "1"],
  ["3", "3", "50", "", "", "-1", "0", "1e-12", "uniform", "1"]];

m = 120;
for (i = 1; i <= dimsof(nu_cases)(3); ++i) {
  row = nu_cases(, i);
  type = 0; d = 0; sgn = 0; mo = 0; nv = 0; tol = 0.0;
  sread, row(1), type; sread, row(2), d; sread, row(6), sgn;
  sread, row(7), mo; sread, row(8), tol; sread, row(10), nv;
  n = array(0, d);
  for (j = 1; j <= (type == 3 ? 1 : d); ++j) { v = 0; sread, row(2 + j), v; n(j) = v; }
  what = swrite(format="type %d, %dD, n %s, sign %d, modeord %d, tol %g, %s, %d vectors",
                type, d, pr1(n), sgn, mo, tol, row(9), nv);
  p = nu_points(row(9), m, d);
  if (type == 3) {
    /* Points on a few radians, targets up to 30 away from the origin. */
    p = 1.5*p + 0.7;
    s = 30*(random(n(1), d) - 0.3);
    if (row(9) == "cluster") s(:n(1)/2, ) = 2*random_n(n(1)/2, d) - 10;
    nop = nu_make(3, [], p, s, tol, sgn, 0);
    E = nu_matrix3(s, p, sgn);
    shape_in = [1, m]; shape_out = [1, n(1)];
  } else {
    dims = _(d, n);
    nop = nu_make(type, dims, p, [], tol, sgn, mo);
    E = nu_matrix(n, p, sgn, mo);
    if (type == 2) E = transpose(E);
    shape_in = type == 1 ? [1, m] : dims;
    shape_out = type == 1 ? dims : [1, m];
  }
  /* Each vector its own strengths: a trailing dimension of NV. */
  nin = numberof(E(1, ));
  c = random(nin, nv) + 1i*random(nin, nv);
  f = nop(reform(c, _(shape_in(1) + 1, shape_in(2:), nv)));
  t_ok, allof(dimsof(f) == _(shape_out(1) + 1, shape_out(2:), nv)),
    what + ": result dimensions " + pr1(dimsof(f));
  fv = reform(f, [2, numberof(f)/nv, nv]);
  worst = 0.0;
  for (v = 1; v <= nv; ++v) worst = max(worst, nu_rel(fv(, v), E(, +)*c(+, v)));
  t_ok, worst <= 2*tol, what + swrite(format=": error %g", worst);
  /* The adjoint: the conjugate transpose of the same matrix. */
  g = random(numberof(E(, 1))) + 1i*random(numberof(E(, 1)));
  a = nop(reform(g, shape_out), 1);
  t_ok, allof(dimsof(a) == shape_in), what + ": adjoint dimensions " + pr1(dimsof(a));
  err = nu_rel(a(*), conj(E)(+, )*g(+));
  t_ok, err <= 2*tol, what + swrite(format=": adjoint error %g", err);
}

/* <nop(c), f> = <c, nop(f, 1)> to rounding for types 1 and 2, whatever
   the tolerance: spreading and interpolation are each other's transpose
   on the one fine grid. */
for (type = 1; type <= 2; ++type) {
  for (d = 1; d <= 3; ++d) {
    n = [13, 10, 6](1:d);
    p = nu_points("uniform", 80, d);
    nop = nu_make(type, _(d, n), p, [], 1e-2, 1, 0);
    pd = [1, 80];
    md = _(d, n);
    cdims = type == 1 ? pd : md;
    fd = type == 1 ? md : pd;
    c = random(cdims) + 1i*random(cdims);
    f = random(fd) + 1i*random(fd);
    lhs = sum(conj(nop(c))*f);
    rhs = sum(conj(c)*nop(f, 1));
    t_ok, abs(lhs - rhs) <= 1e-12*abs(lhs),
      swrite(format="adjointness type %d, %dD: %g vs %g", type, d, abs(lhs), abs(lhs - rhs));
  }
}

/* ---- Points ------------------------------------------------------------ */

/* Replaced points give what a new operator over them gives, and keep
   the fine grid. */
p1 = nu_points("uniform", 60, 2);
p2 = nu_points("cluster", 75, 2);
c2 = random(75) + 1i*random(75);
nop = nu_make(1, [2, 12, 14], p1, [], 1e-9, -1, 0);
f1 = nop(random(60));
nf = nop.nf;
morv_nufft_points, nop, p2(, 1), p2(, 2);
t_same, nop.npoints, 75, "npoints after morv_nufft_points";
t_same, nop.nf, nf, "fine grid kept by morv_nufft_points";
t_same, nop(c2), nu_make(1, [2, 12, 14], p2, [], 1e-9, -1, 0)(c2),
  "replaced points against a new operator";
/* Points given later: an operator made without them. */
later = morv_nufft(2, [1, 9], tol=1e-6);
t_error, "later(array(0i, 9))",
  "morv nufft operator: no points yet, set them with morv_nufft_points";
x9 = nu_points("uniform", 30, 1)(, 1);
morv_nufft_points, later, x9;
fm = random(9) + 1i*random(9);
t_ok, nu_rel(later(fm), transpose(nu_matrix([9], x9(, -), -1, 0))(, +)*fm(+)) <= 2e-6,
  "points set later, type 2";
/* Type 3: points and targets replaced. */
t3 = morv_nufft(3, 1, x=[0.0, 1.0], s=[0.0, 2.0]);
xs = 4*random(40) - 1;
ss = 50*random(30) - 20;
morv_nufft_points, t3, xs, ss;
c = random(40) + 1i*random(40);
t_ok, nu_rel(t3(c), nu_matrix3(ss(, -), xs(, -), -1)(, +)*c(+)) <= 2e-6,
  "type 3 points and targets replaced";
t_same, [t3.npoints, t3.ntargets], [40, 30], "type 3 counts";

/* Points fold periodically: x + 2 pi k gives x's result; -pi is pi. */
x = nu_points("uniform", 50, 1)(, 1);
c = random(50) + 1i*random(50);
shift = 2*pi*(long(random(50)*7) - 3);
fa = morv_nufft(1, [1, 15], x=x, tol=1e-12)(c);
fb = morv_nufft(1, [1, 15], x=x + shift, tol=1e-12)(c);
t_ok, nu_rel(fb, fa) <= 1e-11, "points folded periodically";
t_ok, nu_rel(morv_nufft(1, [1, 15], x=[-pi])([1.0]),
             morv_nufft(1, [1, 15], x=[pi])([1.0])) <= 1e-12, "-pi and pi";

/* Real and integer strengths are taken as complex ones. */
cr = random(50);
nop = morv_nufft(1, [1, 15], x=x, tol=1e-9);
t_same, nop(cr), nop(cr + 0i), "real strengths";
t_same, nop(long(cr*10)), nop(double(long(cr*10)) + 0i), "integer strengths";
/* Integer coordinates are taken as reals. */
t_same, morv_nufft(1, [1, 6], x=[1, 2, -3])([1.0, 2.0, 3.0]),
  morv_nufft(1, [1, 6], x=[1.0, 2.0, -3.0])([1.0, 2.0, 3.0]), "integer points";

/* Huge coordinates fold too (no overflow on the way). */
xh = [1e300, -3e250, 7e20];
t_ok, nu_rel(morv_nufft(1, [1, 6], x=xh, tol=1e-12)([1.0, 2.0, 3.0]),
             morv_nufft(1, [1, 6], x=xh % (2*pi), tol=1e-12)([1.0, 2.0, 3.0])) <= 1e-12,
  "huge coordinates fold as x % (2 pi)";
t_error, "morv_nufft(3, 1, x=[0.0, 1e300], s=[0.0, 1e300])", "too many elements";

/* ---- Threads ----------------------------------------------------------- */

/* Enough points that spreading runs by slabs on the threads and
   interpolation splits its points: the same sums as on one thread. */
for (type = 1; type <= 2; ++type) {
  p = nu_points("uniform", 150000, 1);
  dims = [1, 2000];
  if (type == 2) { p = nu_points("cluster", 6000, 3); dims = [3, 40, 40, 40]; }
  if (type == 1) { p3 = nu_points("uniform", 6000, 3); }
  d = dims(1);
  one = nu_make(type, dims, p, [], 1e-6, -1, 0);
  many = morv_nufft(type, dims, x=p(, 1), y=(d > 1 ? p(, 2) : []),
                    z=(d > 2 ? p(, 3) : []), tol=1e-6, nthreads=4);
  c = type == 1 ? random(dimsof(p)(2)) + 1i : random(dims) + 1i;
  t_ok, nu_rel(many(c), one(c)) <= 1e-13, swrite(format="type %d on 4 threads", type);
}
/* 3-D type 1 spreads by slabs on 2 threads (40 modes: 20 bin rows). */
many = morv_nufft(1, [3, 40, 40, 40], x=p3(, 1), y=p3(, 2), z=p3(, 3), tol=1e-6, nthreads=2);
one = morv_nufft(1, [3, 40, 40, 40], x=p3(, 1), y=p3(, 2), z=p3(, 3), tol=1e-6);
c = random(6000) + 1i*random(6000);
t_ok, nu_rel(many(c), one(c)) <= 1e-13, "3-D type 1 on 2 threads";
many = one = [];

/* ---- Interrupts -------------------------------------------------------- */

/* A SIGINT 0.1 s into a call of several seconds: the spreading runs to
   its end inside the transform bracket, then the interrupt is raised
   before the result is assigned, so the call changes nothing and is not
   counted; the operator then computes as before. */
func nu_run(code)
{
  if (catch(-1)) return catch_message;
  exec, code;
  return "";
}
if (get_env("MORV_UNDER_VALGRIND") != "1") {
  pi3 = nu_points("uniform", 100000, 3);
  longop = morv_nufft(1, [3, 32, 32, 32], x=pi3(, 1), y=pi3(, 2), z=pi3(, 3), tol=1e-14);
  cl = random(100000, 24) + 1i;
  t = array(0.0, 3); timer, t; t0 = t(3);
  r1 = longop(cl(, 1));
  timer, t; t1 = t(3);
  if (24*(t1 - t0) < 2.0) cl = random(100000, long(48/(t1 - t0))) + 1i;
  rl = "untouched";
  n0 = longop.nevals;
  system, "(sleep 0.1; kill -INT $PPID) &";
  msg = nu_run("rl = longop(cl);");
  t_ok, msg != "", "interrupted call raises: \"" + msg + "\"";
  t_same, rl, "untouched", "interrupted call leaves its target";
  t_same, longop.nevals, n0, "interrupted call not counted";
  t_same, longop(cl(, 1)), r1, "operator after an interrupt";
  longop = cl = [];
}

/* ---- Members ----------------------------------------------------------- */

nop = morv_nufft(2, [2, 16, 9], x=x, y=x, tol=1e-6, sign=1, modeord=1);
t_same, nop.type, 2, "type";
t_same, nop.dims, [2, 16, 9], "dims";
t_same, nop.npoints, 50, "npoints";
t_same, nop.tol, 1e-6, "tol";
t_same, nop.sign, 1, "sign";
t_same, nop.modeord, 1, "modeord";
t_same, nop.upsample, 2.0, "upsample";
/* w = ceil(log10(2/tol)) + 1, beta = 2.30 w: 8 and 18.4 at 1e-6 (the
   digits of tol/2). */
t_same, nop.width, 8, "width at 1e-6";
t_ok, abs(nop.beta - 2.30*8) < 1e-12, "beta at 1e-6";
t_same, morv_nufft(1, [1, 4], tol=2e-6).width, 7, "width at 2e-6";
t_same, morv_nufft(1, [1, 4], tol=0.1).width, 3, "width at 0.1";
t_same, nop.nf, [2, 32, 18], "fine grid: twice the modes, even";
t_same, nop.nevals, 0, "nevals before a call";
r = nop(random(16, 9));
r = nop(random(50) + 0i, 1);
t_same, nop.nevals, 2, "nevals after two calls";
t_same, numberof(nop.times), 3, "times of the last call";
/* At upsample 1.5, w = ceil(sqrt(1.5)*log10(2/tol)) + 1 = 9, and the
   fine grid of 8 modes takes 2w points rather than 12. */
nop15 = morv_nufft(1, [1, 8], upsample=1.5);
t_same, nop15.width, 9, "width at upsample 1.5";
t_same, nop15.nf, [1, 18], "upsample 1.5: fine grid at least 2w";
t_ok, strmatch(print(nop)(1), "morv nufft operator"), "printed line";
/* Another upsampling keeps the accuracy asked for. */
xu = nu_points("uniform", 70, 1)(, 1);
cu = random(70) + 1i*random(70);
nopu = morv_nufft(1, [1, 40], x=xu, tol=1e-8, upsample=1.25);
t_ok, nu_rel(nopu(cu), nu_matrix([40], xu(, -), -1, 0)(, +)*cu(+)) <= 2e-8,
  "upsample 1.25 at 1e-8";

/* ---- Errors ------------------------------------------------------------ */

nop = morv_nufft(1, [1, 10], x=x);
nu_errors = [
  ["morv_nufft(4, [1, 8])", "morv_nufft: bad type: expecting 1, 2 or 3, got 4"],
  ["morv_nufft(1.5, [1, 8])", "morv_nufft: bad type: expecting 1, 2 or 3, got 1.5"],
  ["morv_nufft(1, [4, 2, 2, 2, 2])",
   "morv_nufft: bad dims: expecting [d, n1, ..., nd] (type 3: d) with d from 1 to 3, got [4,2,2,2,2]"],
  ["morv_nufft(1, [2, 8])",
   "morv_nufft: bad dims: expecting [d, n1, ..., nd] (type 3: d) with d from 1 to 3, got [2,8]"],
  ["morv_nufft(3, 4)",
   "morv_nufft: bad dims: expecting [d, n1, ..., nd] (type 3: d) with d from 1 to 3, got 4"],
  ["morv_nufft(1)", "morv_nufft takes a type and a dimension list"],
  ["morv_nufft(1, [1, 8], tol=1e-16)",
   "bad value for TOL keyword: expecting a number from 1e-15 to below 1, got 1e-16"],
  ["morv_nufft(1, [1, 8], tol=0)",
   "bad value for TOL keyword: expecting a number from 1e-15 to below 1, got 0"],
  ["morv_nufft(1, [1, 8], tol=1.0)",
   "bad value for TOL keyword: expecting a number from 1e-15 to below 1, got 1"],
  ["morv_nufft(1, [1, 8], sign=2)", "bad value for SIGN keyword: expecting -1 or 1, got 2"],
  ["morv_nufft(1, [1, 8], upsample=4)",
   "bad value for UPSAMPLE keyword: expecting a number from 1.25 to 3, got 4"],
  ["morv_nufft(1, [1, 8], modeord=2)", "bad value for MODEORD keyword: expecting 0 or 1, got 2"],
  ["morv_nufft(1, [2, 8, 8], x=[0.0])",
   "morv_nufft: missing Y keyword for a 2-dimensional transform"],
  ["morv_nufft(1, [1, 8], x=[0.0], z=[1.0])",
   "morv_nufft: unexpected Z keyword for type 1 in 1 dimensions"],
  ["morv_nufft(2, [1, 8], x=[0.0], s=[1.0])",
   "morv_nufft: unexpected S keyword for type 2 in 1 dimensions"],
  ["morv_nufft(1, [2, 8, 8], x=[0.0, 1.0], y=[1.0])", "morv_nufft: Y has 1 points, X has 2"],
  ["morv_nufft(1, [1, 8], x=\"a\")",
   "morv_nufft: X must be a real vector of finite values, got \"a\""],
  ["morv_nufft(1, [1, 8], x=[0.0, 1.0/0.0*0])",
   "morv_nufft: X must be a real vector of finite values, got a value not finite"],
  ["nop(random(9))",
   "morv nufft operator: expecting strengths of leading dimensions [1,50], got [1,9]"],
  ["nop(random(11), 1)",
   "morv nufft operator: expecting modes of leading dimensions [1,10], got [1,11]"],
  ["nop(random(50), 2)", "morv nufft operator: bad job: expecting 0 or 1, got 2"],
  ["nop(\"a\")", "invalid non-numerical data type"],
  ["nop(random(50), tol=1)", "syntax: nop(c) or nop(c, 1) with nop a morv nufft operator"],
  ["morv_nufft_points, nop, [1.0], [2.0]",
   "syntax: morv_nufft_points, nop, x, y, z with one coordinate per dimension (type 3: then s, t, u)"],
  ["morv_nufft_points, 3, [1.0]",
   "morv_nufft_points: first argument must be a morv nufft operator"],
  ["morv_nufft(1, [1, 8], size=3)", "unknown keyword"]];
/* The NaN coordinate is made inside the code, where the interpreter does
   not trap it. */
nu_errors(1, 18) = "morv_nufft(1, [1, 8], x=[0.0, ieee_nan])";
ieee_nan = array(0.0, 1);
ieee_set, ieee_nan, 2;
ieee_nan = ieee_nan(1);
for (i = 1; i <= dimsof(nu_errors)(3); ++i) t_error, nu_errors(1, i), nu_errors(2, i);
/* A failed call changes neither the operator nor its count. */
t_same, nop.nevals, 0, "nevals after failed calls";

/* Every operator made here is freed before the run ends. */
nop = nopu = nop15 = later = t3 = nop2 = [];
