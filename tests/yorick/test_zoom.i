/* The zoom operator, morv_zoom, and morv_zoomfft: a table of cases against
 * a direct sum written here, step 1 against Yorick's fft and roll, the
 * phase precision on a long input, the call forms, members and the
 * messages of bad arguments.
 *
 * The direct sum along a dimension of input length n and output length m
 * is the matrix exp(sgn 2i pi (c*step + offset)(j - j0)/n), c = k - m/2
 * (centred output) or its FFT-order roll, j0 = n/2 for a centred input.
 * Its phases are reduced here by splitting the step into a 26-bit head,
 * whose product with the integer c*(j - j0) is exact in double, and a
 * tail: no shared code with the operator's integer reduction.
 */

/* frac(P*S/N) up to a whole number of turns, for an integer array P. */
func zt_cyc(p, s, n)
{
  if (s == 0) return array(0.0, dimsof(p));
  a = abs(s);
  sc = 2.0^(25 - floor(log(a)/log(2.0)));
  hi = floor(a*sc)/sc;
  lo = a - hi;
  pd = double(p)*sign(s);
  return ((pd*hi) % double(n) + pd*lo)/n;
}

/* The direct sum along dimension D of X: M outputs, step S, offset O,
   centring C, sign SGN. */
func zt_axis(x, d, m, s, o, c, sgn)
{
  dx = dimsof(x);
  n = dx(d + 1);
  a = 1;
  for (i = 1; i < d; ++i) a *= dx(i + 1);
  b = numberof(x)/(a*n);
  x3 = array(complex, a, n, b);
  x3(*) = x(*);
  k = indgen(0:m-1);
  ck = (c & 1) ? k - m/2 : ((k + m/2) % m) - m/2;
  t = indgen(0:n-1) - ((c & 2) ? n/2 : 0);
  cyc = zt_cyc(ck*t(-,), s, n) + zt_cyc(t, o, n)(-,);
  w = exp((sgn*2i*pi)*cyc);
  r3 = array(complex, a, m, b);
  for (j = 1; j <= m; ++j) r3(, j, ) = (x3*w(j, )(-, , -))(, sum, );
  dr = dx;
  dr(d + 1) = m;
  r = array(complex, dr);
  r(*) = r3(*);
  return r;
}

/* The direct zoomed transform of X to DOUT along ALONG (nil: every
   dimension), STEP and OFFSET scalars or one per transformed dimension. */
func zt_direct(x, dout, along, step, offset, c, sgn)
{
  r = complex(x);
  if (is_void(along)) along = indgen(dimsof(x)(1));
  along = along(sort(along));
  if (is_void(step)) step = 1.0;
  if (is_void(offset)) offset = 0.0;
  if (is_void(c)) c = 1;
  for (i = 1; i <= numberof(along); ++i) {
    d = along(i);
    s = numberof(step) > 1 ? step(i) : step(1);
    o = numberof(offset) > 1 ? offset(i) : offset(1);
    r = zt_axis(r, d, dout(d + 1), s, o, c, sgn);
  }
  return r;
}

func zt_rel(y, r)
{
  return max(abs(y - r))/max(abs(r));
}

/* An input of type T and dimension list D: values over the whole range
   of a char (read as 0 to 255), signed values otherwise. */
func zt_input(t, d)
{
  if (t == "char") return char(long(random(d)*255.0));
  v = random(d)*200.0 - 100.0;
  if (t == "complex") return v + 1i*(random(d) - 0.5);
  if (t == "double") return v;
  if (t == "float") return float(v);
  return long(v);
}

zt_tol = 1e-12;
r2 = sqrt(2.0)/3.0;

/* The table: dims in, dims out, along, step, offset, center, method,
   input type, job. */
zt_cases = save(
  a=save(di=[1,16], dout=[1,16], st=1.0, c=1, me="mft", ty="complex", job=0),
  b=save(di=[1,17], dout=[1,40], st=0.25, c=1, me="czt", ty="double", job=0),
  c=save(di=[1,31], dout=[1,12], st=2.5, o=0.5, c=3, me="mft", ty="complex", job=1),
  d=save(di=[1,31], dout=[1,12], st=2.5, o=0.5, c=3, me="czt", ty="complex", job=1),
  e=save(di=[1,37], dout=[1,64], st=r2, o=-3.25, c=0, me="auto", ty="int", job=0),
  f=save(di=[1,64], dout=[1,9], st=1e-3, c=2, me="czt", ty="complex", job=0),
  g=save(di=[1,64], dout=[1,9], st=1e-3, c=2, me="mft", ty="complex", job=1),
  h=save(di=[2,12,9], dout=[2,20,7], st=[0.37, r2], o=[1.5, -2.0], c=1, me="czt",
         ty="complex", job=0),
  i=save(di=[2,12,9], dout=[2,20,7], st=[0.37, r2], o=[1.5, -2.0], c=3, me="mft",
         ty="float", job=1),
  j=save(di=[2,13,8], dout=[2,13,8], st=1.0, c=0, me="auto", ty="char", job=0),
  k=save(di=[3,7,6,5], dout=[3,9,4,11], st=[0.5, 2.5, 1e-3], c=1, me="czt",
         ty="complex", job=1),
  l=save(di=[3,7,6,5], dout=[3,9,4,11], st=[0.5, 2.5, 1e-3], c=2, me="mft",
         ty="short", job=0),
  m=save(di=[3,8,5,6], dout=[3,8,11,6], al=2, st=r2, o=0.25, c=1, me="czt",
         ty="complex", job=0),
  n=save(di=[3,8,5,6], dout=[3,3,5,10], al=[3,1], st=[0.75, 0.2], c=3, me="auto",
         ty="long", job=1),
  o=save(di=[3,8,5,6], dout=[3,3,5,10], al=[3,1], st=[0.75, 0.2], c=0, me="mft",
         ty="complex", job=0),
  p=save(di=[2,1,23], dout=[2,5,23], al=1, st=0.3, c=1, me="czt", ty="double", job=0),
  q=save(di=[1,23], dout=[1,1], st=0.3, o=2.0, c=1, me="czt", ty="complex", job=0));

for (ic = 1; ic <= zt_cases(*); ++ic) {
  e = zt_cases(noop(ic));
  x = zt_input(e.ty, e.di);
  what = swrite(format="case %s (%s, %s, center %d, job %d)", zt_cases(*, ic),
                pr1(e.dout), e.me, e.c, e.job);
  zop = morv_zoom(e.di, e.dout, step=e.st, offset=e.o, center=e.c, along=e.al,
                  method=e.me);
  y = zop(x, e.job);
  r = zt_direct(x, e.dout, e.al, e.st, e.o, e.c, (e.job == 1 ? 1 : -1));
  t_ok, allof(dimsof(y) == e.dout) && structof(y) == complex, what + ": shape";
  err = zt_rel(y, r);
  t_ok, err <= zt_tol, what + swrite(format=": error %.3g", err);
  t_ok, e.me == "auto" || allof(zop.method == e.me), what + ": method " + pr1(zop.method);
  t_ok, zop.nevals == 1, what + ": nevals";
}

/* Scaled jobs: 1/N, N the product of the transformed input lengths. */
x = zt_input("complex", [2,10,6]);
zop = morv_zoom([2,10,6], [2,7,6], step=0.6, along=1);
t_close, zop(x, 3), zop(x, 0)/10.0, 1e-15, "job 3 is job 0 over N";
t_close, zop(x, 2), zop(x, 1)/10.0, 1e-15, "job 2 is job 1 over N";
t_close, zop(x, []), zop(x), 0.0, "a nil job is job 0";

/* Step 1 and equal sizes: Yorick's fft, rolled for each centring, and
   the package's own operator; both methods, odd, even and prime sizes. */
for (ic = 1; ic <= 3; ++ic) {
  d = ([[2,16,9], [2,7,12], [2,13,11]])(, ic);
  x = zt_input("complex", d);
  h = d(2:)/2;
  for (c = 0; c <= 3; ++c) {
    xin = (c & 2) ? roll(x, -h) : x;
    for (sg = -1; sg <= 1; sg += 2) {
      want = fft(xin, -sg);
      if (c & 1) want = roll(want, h);
      for (me = 1; me <= 2; ++me) {
        m = ["mft", "czt"](me);
        y = morv_zoom(d, d, center=c, method=m)(x, (sg < 0 ? 0 : 1));
        t_ok, zt_rel(y, want) <= zt_tol,
          swrite(format="%s center %d sign %d %s against fft: error %.3g",
                 pr1(d), c, sg, m, zt_rel(y, want));
      }
    }
    y = morv_zoom(d, d, center=c)(x);
    t_ok, zt_rel(y, morv_new(center=c)(x)) <= zt_tol,
      swrite(format="%s center %d against morv_new", pr1(d), c);
  }
}

/* Phase precision on a long input: a few frequencies far out, where
   chirp phases of q^2*step/(2n) turns, computed in plain doubles, would
   be off by some 1e-11. */
n = 200000;
x = zt_input("complex", [1,n]);
for (me = 1; me <= 2; ++me) {
  m = ["mft", "czt"](me);
  zop = morv_zoom([1,n], [1,8], step=r2, offset=61234.5, method=m);
  err = zt_rel(zop(x), zt_direct(x, [1,8], , r2, 61234.5, 1, -1));
  t_ok, err <= zt_tol, swrite(format="long input %s: error %.3g", m, err);
}
zop = morv_zoom([1,20000], [1,3000], step=r2, offset=-812.25, method="czt");
x = zt_input("complex", [1,20000]);
sel = [1, 2, 1500, 1501, 2999, 3000];
want = zt_axis(x, 1, 3000, r2, -812.25, 1, -1)(sel);
t_ok, zt_rel(zop(x)(sel), want) <= zt_tol, "long input and output, chirp-z";

/* Threads: the same values on 4 threads. */
x = zt_input("complex", [2,300,200]);
for (me = 1; me <= 2; ++me) {
  m = ["mft", "czt"](me);
  z1 = morv_zoom([2,300,200], [2,64,80], step=0.37, method=m);
  z4 = morv_zoom([2,300,200], [2,64,80], step=0.37, method=m, nthreads=4);
  t_ok, z4.nthreads == t_nthreads(4), m + " nthreads member";
  t_ok, zt_rel(z4(x), z1(x)) <= 1e-14, m + " on 4 threads";
  t_ok, zt_rel(z1(x, 1), zt_direct(x, [2,64,80], , 0.37, 0.0, 1, 1)) <= zt_tol,
    m + " 300x200 to 64x80 against the direct sum";
}

/* The cost model: a small output of a short input by the matrix, a long
   transform at a fine step by the chirp-z. */
t_same, morv_zoom([1,16], [1,4]).method, ["mft"], "auto: 16 to 4";
t_same, morv_zoom([1,8192], [1,8192], step=0.5).method, ["czt"], "auto: 8192 to 8192";
t_same, morv_zoom([2,8192,4], [2,8192,4], along=1, step=0.5).czt_len, [8192*2], "czt_len";

/* Members. */
zop = morv_zoom([3,8,5,6], [3,3,5,10], along=[3,1], step=[0.75, 0.2],
                offset=0.5, center=2, method="czt", planning=1);
t_same, zop.dims, [3,8,5,6], "dims";
t_same, zop.dims_out, [3,3,5,10], "dims_out";
t_same, zop.along, [1,3], "along, rising";
t_same, zop.step, [0.75, 0.2], "step";
t_same, zop.offset, [0.5, 0.5], "offset";
t_same, zop.method, ["czt", "czt"], "method";
t_same, zop.center, 2, "center";
t_same, zop.planning, 1, "planning";
t_same, zop.nevals, 0, "nevals before a call";
x = zt_input("complex", [3,8,5,6]);
t_ok, zt_rel(zop(x), zt_direct(x, [3,3,5,10], [3,1], [0.75, 0.2], 0.5, 2, -1)) <= zt_tol,
  "measured plans (planning=1) against the direct sum";
t_ok, zop.plan_time >= 0.0, "plan_time";
t_ok, anyof(zop.blas == ["openblas", "loops"]), "blas";
t_same, zop.nothing, [], "unknown member";
t_same, morv_zoom([1,8], [1,8]).step, [1.0], "step default";
t_same, morv_zoom([1,8], [1,8]).center, 1, "center default";
t_same, print(morv_zoom([1,8], [1,8])), ["morv zoom operator"], "print";

/* The subroutine form replaces the variable; another name keeps the
   input; the function form leaves its argument alone. */
x = zt_input("complex", [2,9,8]);
x0 = x;
keep = x;
zop = morv_zoom([2,9,8], [2,9,8], step=0.8);
y = zop(x);
t_same, x, x0, "function form leaves its argument";
zop, x;
t_close, x, y, 0.0, "zop, x";
t_same, keep, x0, "another name keeps the input";
xd = double(x0);
zop, xd, 1;
t_close, xd, zop(double(x0), 1), 0.0, "zop, x, job on a double variable";
t_ok, zop.nevals == 4, "nevals counts every call";

/* morv_zoomfft: the operator's values, one cached operator per shape and
   keywords, steps told apart beyond six digits. */
morv_zoom_reset;
x = zt_input("complex", [2,12,10]);
y = morv_zoomfft(x, [2,6,7], step=0.3, offset=1.0);
t_close, y, morv_zoom([2,12,10], [2,6,7], step=0.3, offset=1.0)(x), 0.0,
  "morv_zoomfft";
y = morv_zoomfft(x, [2,6,7], step=0.3, offset=1.0);
t_same, _morv_zoom_cache(*), 1, "one cached operator";
t_same, _morv_zoom_cache(1).nevals, 2, "the cached operator serves again";
y2 = morv_zoomfft(x, [2,6,7], step=0.3000001, offset=1.0);
t_same, _morv_zoom_cache(*), 2, "a step differing in the seventh digit";
t_ok, zt_rel(y2, zt_direct(x, [2,6,7], , 0.3000001, 1.0, 1, -1)) <= zt_tol,
  "morv_zoomfft with the close step";
y = morv_zoomfft(x, 5, step=0.5, along=2);
t_ok, allof(dimsof(y) == [2,12,5]) &&
  zt_rel(y, zt_direct(x, [2,12,5], 2, 0.5, 0.0, 1, -1)) <= zt_tol,
  "morv_zoomfft with one length along 2";
morv_zoom_reset;
t_same, _morv_zoom_cache(*), 0, "morv_zoom_reset";

nan = [0.0];
ieee_set, nan, 2;
nan = nan(1);

/* Inf and NaN propagate, with the interpreter's traps on: one NaN in
   the input spreads over every output along both transformed
   dimensions, never a floating-point error. */
x = zt_input("double", [2,16,12]);
x(5, 7) = nan;
for (me = 1; me <= 2; ++me) {
  m = ["mft", "czt"](me);
  for (nt = 1; nt <= 4; nt += 3) {
    y = morv_zoom([2,16,12], [2,9,20], step=0.3, method=m, nthreads=nt)(x);
    t_ok, allof(ieee_test(y.re)), swrite(format="%s, %d threads: NaN spreads", m, nt);
  }
}

/* Bad arguments. */
sx = "expecting positive finite reals, one or one per transformed dimension";
t_error, "morv_zoom([1,8], [1,8], step=0)",
  "bad value for STEP keyword: " + sx + ", got 0";
t_error, "morv_zoom([1,8], [1,8], step=-0.5)",
  "bad value for STEP keyword: " + sx + ", got -0.5";
t_error, "morv_zoom([1,8], [1,8], step=nan)",
  "bad value for STEP keyword: " + sx + ", got nan";
t_error, "morv_zoom([1,8], [1,8], step=\"a\")",
  "bad value for STEP keyword: " + sx + ", got \"a\"";
t_error, "morv_zoom([1,8], [1,8], offset=nan)",
  "bad value for OFFSET keyword: expecting finite reals, one or one per transformed dimension, got nan";
t_error, "morv_zoom([1,8], [1,8], step=[1,2])",
  "morv_zoom: STEP needs 1 value or one per transformed dimension (1), got 2";
t_error, "morv_zoom([2,8,8], [2,8,8], offset=[1,2,3])",
  "morv_zoom: OFFSET needs 1 value or one per transformed dimension (2), got 3";
dx = "dimension list: expecting [rank, len1, ...], rank 1 to 10, lengths >= 1, got ";
t_error, "morv_zoom([1,8], [1,0])", "morv_zoom: bad output " + dx + "[1,0]";
t_error, "morv_zoom([2,8], [1,8])", "morv_zoom: bad input " + dx + "[2,8]";
t_error, "morv_zoom([0], [0])", "morv_zoom: bad input " + dx + "[0]";
t_error, "morv_zoom(8.0, [1,8])", "morv_zoom: bad input " + dx + "8";
t_error, "morv_zoom([1,8], [2,8,8])",
  "morv_zoom: output rank 2 differs from input rank 1";
t_error, "morv_zoom([2,8,5], [2,8,6], along=1)",
  "morv_zoom: dimension 2 is not transformed: expecting output length 5, got 6";
t_error, "morv_zoom([1,8], [1,8], along=2)",
  "dimension number in ALONG keyword above the rank";
t_error, "morv_zoom([1,8], [1,8], method=\"fft\")",
  "bad value for METHOD keyword: expecting \"auto\", \"mft\" or \"czt\", got \"fft\"";
t_error, "morv_zoom([1,8], [1,8], center=4)", t_keymsg("bad value for CENTER keyword", "4");
t_error, "morv_zoom([1,8], [1,8], planning=4)", t_keymsg("bad value for PLANNING keyword", "4");
t_error, "morv_zoom([1,8])", "morv_zoom takes an input and an output dimension list";
t_error, "morv_zoom([1,8], [1,8], [1,8])", "morv_zoom takes an input and an output dimension list";
t_error, "morv_zoom([1,8], [1,8], size=1)", "unknown keyword";
t_error, "morv_zoom, [1,8], [1,8]", "morv_zoom must be called as a function";
zop = morv_zoom([1,8], [1,9]);
t_error, "zop(random(9))", "zoom operator: expecting input dimensions [1,8], got [1,9]";
t_error, "zop(random(8,1))", "zoom operator: expecting input dimensions [1,8], got [2,8,1]";
t_error, "x = random(8); zop, x",
  "zoom operator: zop, x needs equal input and output dimensions, got [1,8] and [1,9]";
t_error, "zop(\"abcdefgh\")", "invalid non-numerical data type";
t_error, "zop(random(8), 4)", "bad job";
t_error, "zop(random(8), job=1)", "MORV operator takes no keywords";
t_ok, zop.nevals == 0, "failed calls are not counted";
