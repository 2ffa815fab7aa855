/* Padded and windowed operators (morv_new with SIZE and WINDOW).  Oracle:
 * the input padded (or cropped) by hand into an array of the transform's
 * lengths, Yorick's own fft with roll for the centred sides, and the
 * window's elements picked out by index; backward, the window put back
 * into a zero spectrum, fft(, -1), and the input's elements read out (a
 * real operator's half spectrum weighted as a complex-to-real transform
 * counts it: twice but for frequency 0 and p/2).
 */

tol = 1e-10;

/* Per dimension: the input's indices that land on the grid, their grid
   positions (in the centred grid for a centred signal side), and the
   positions of the window's elements in the (centred) spectrum. */
func pd_maps(n, p, w, cs, cf, halved, tr, &ii, &ig, &kw)
{
  if (!tr) {
    ii = ig = kw = indgen(n);
    return;
  }
  i = indgen(0:n-1);
  q = cs ? i - n/2 + p/2 : i;
  keep = where(q >= 0 & q < p);
  ii = i(keep) + 1;
  ig = q(keep) + 1;
  k = indgen(0:w-1);
  if (halved) kw = indgen(w/2 + 1);
  else if (cf) kw = p/2 - w/2 + k + 1;
  else kw = (k - w*(k > (w - 1)/2) + p) % p + 1;
}

func pd_prod(v)
{
  n = 1.0;
  for (i = 1; i <= numberof(v); ++i) n *= v(i);
  return n;
}

/* A(list1, list2, list3) = B(...) and A(...), for ranks 1 to 3. */
func pd_put(&a, l1, l2, l3, b)
{
  if (is_void(l2)) a(l1) = b;
  else if (is_void(l3)) a(l1, l2) = b;
  else a(l1, l2, l3) = b;
}
func pd_get(a, l1, l2, l3)
{
  if (is_void(l2)) return a(l1);
  if (is_void(l3)) return a(l1, l2);
  return a(l1, l2, l3);
}

/* The transform's oracle.  C is a case: dims, size, window (nil: the
   transform's), center, along (nil: every dimension), real. */
func pd_setup(c, &D, &P, &W, &tr, &h, &m)
{
  D = _car(c, 1); P = is_void(_car(c, 2)) ? D : _car(c, 2); W = is_void(_car(c, 3)) ? P : _car(c, 3);
  r = D(1);
  tr = is_void(_car(c, 5)) ? array(1, r) : array(0, r);
  if (!is_void(_car(c, 5))) tr(_car(c, 5)) = 1;
  h = where(tr)(1);
  cs = (_car(c, 4) & 2) != 0; cf = (_car(c, 4) & 1) != 0;
  m = array(pointer, 3, 3);   /* ii, ig, kw by dimension */
  for (d = 1; d <= r; ++d) {
    pd_maps, D(d+1), P(d+1), W(d+1), cs, cf && !(_car(c, 6) && d == h), _car(c, 6) && d == h,
      tr(d), ii, ig, kw;
    m(1, d) = &ii; m(2, d) = &ig; m(3, d) = &kw;
  }
}

func pd_forward(c, x, scaled)
{
  pd_setup, c, D, P, W, tr, h, m;
  r = D(1);
  g = array(complex, P);
  pd_put, g, *m(2,1), *m(2,2), *m(2,3), pd_get(x, *m(1,1), *m(1,2), *m(1,3));
  sh = array(0, r);
  if (_car(c, 4) & 2) sh = -(P(2:)/2)*tr;
  g = roll(g, sh);
  f = fft(g, tr);
  sh = array(0, r);
  if (_car(c, 4) & 1) sh = (P(2:)/2)*tr;
  if (_car(c, 6)) sh(h) = 0;
  f = roll(f, sh);
  y = pd_get(f, *m(3,1), *m(3,2), *m(3,3));
  if (scaled) y /= pd_prod(P(2:)(where(tr)));
  return y;
}

func pd_backward(c, y, scaled)
{
  pd_setup, c, D, P, W, tr, h, m;
  r = D(1);
  s = array(complex, P);
  pd_put, s, *m(3,1), *m(3,2), *m(3,3), y;
  if (_car(c, 6)) {
    p = P(h + 1);
    wt = array(2.0, p);
    wt(1) = 1.0;
    if (p % 2 == 0) wt(p/2 + 1) = 1.0;
    wt(p/2 + 2:) = 0.0;
    shape = array(1, r + 1); shape(1) = r; shape(h + 1) = p;
    s *= reform(wt, shape);
  }
  sh = array(0, r);
  if (_car(c, 4) & 1) sh = -(P(2:)/2)*tr;
  if (_car(c, 6)) sh(h) = 0;
  s = roll(s, sh);
  g = fft(s, -tr);
  if (_car(c, 6)) g = double(g);
  sh = array(0, r);
  if (_car(c, 4) & 2) sh = (P(2:)/2)*tr;
  g = roll(g, sh);
  out = array(structof(g), D);
  pd_put, out, *m(1,1), *m(1,2), *m(1,3), pd_get(g, *m(2,1), *m(2,2), *m(2,3));
  if (scaled) out /= pd_prod(P(2:)(where(tr)));
  return out;
}

func pd_make(c, bind)
{
  return morv_new(size=_car(c, 2), window=_car(c, 3), center=_car(c, 4), along=_car(c, 5), real=_car(c, 6),
                  dims=(bind ? _car(c, 1) : []));
}

/* Input of the case's shape and type (complex for a complex operator's
   complex cases). */
func pd_input(c, type)
{
  x = random(_car(c, 1)) - 0.5;
  if (type == complex) return x + 1i*(random(_car(c, 1)) - 0.5);
  if (type == char) return char(x*200 + 100);
  if (type == short || type == int || type == long) return type(x*2000);
  return type(x);
}

/* ---- The transform against the oracle ---------------------------------
   Cases: dims, size, window, center, along, real, input type. */
pd_cases = _lst(
  /* rank 1: padding, window of 1, cropping, pad factor 8, primes */
  _lst([1,5], [1,12], [], 0, [], 0, complex),
  _lst([1,7], [1,7], [1,1], 1, [], 0, double),
  _lst([1,7], [1,7], [1,1], 0, [], 0, complex),
  _lst([1,13], [1,8], [1,5], 2, [], 0, complex),
  _lst([1,13], [1,8], [], 0, [], 0, int),
  _lst([1,3], [1,24], [1,5], 3, [], 0, complex),
  _lst([1,11], [1,17], [1,17], 0, [], 0, complex),
  _lst([1,11], [1,17], [1,17], 3, [], 0, float),
  _lst([1,4], [1,16], [1,16], 3, [], 0, char),
  /* one element, padded */
  _lst([1,1], [1,8], [], 2, [], 0, complex),
  _lst([2,1,1], [2,4,3], [2,3,3], 3, [], 1, double),
  /* rank 2 and 3, along subsets, window only (pad factor 1) */
  _lst([2,5,7], [2,12,16], [2,5,6], 3, [], 0, complex),
  _lst([2,4,6], [2,8,6], [2,3,6], 1, 1, 0, complex),
  _lst([2,3,5], [2,3,11], [2,3,4], 2, 2, 0, short),
  _lst([2,6,5], [], [2,3,2], 1, [], 0, complex),
  _lst([3,3,4,5], [3,6,8,10], [3,5,8,3], 3, [], 0, complex),
  _lst([3,4,3,5], [3,9,3,7], [3,4,3,7], 0, [1,3], 0, long),
  _lst([3,2,3,5], [3,2,6,7], [3,2,1,7], 2, [2,3], 0, complex),
  /* long lines: blocks of several lines or columns, the last one
     shorter */
  _lst([2,5,20], [2,4096,24], [2,64,24], 3, [], 0, complex),
  _lst([2,13,5], [2,14,4096], [2,14,30], 1, [], 0, complex),
  /* real operators */
  _lst([1,6], [1,16], [1,9], 2, [], 1, double),
  _lst([1,6], [1,16], [1,16], 0, [], 1, int),
  _lst([1,9], [1,5], [1,1], 3, [], 1, double),
  _lst([2,5,4], [2,12,9], [2,7,5], 3, [], 1, double),
  _lst([2,3,6], [2,3,10], [2,3,6], 1, 2, 1, float),
  _lst([2,8,6], [], [2,5,6], 0, [], 1, double),
  _lst([3,2,3,4], [3,5,6,8], [], 3, [], 1, short),
  _lst([3,2,3,5], [3,2,6,7], [3,2,4,7], 2, [2,3], 1, double),
  _lst([2,5,18], [2,8192,18], [2,100,18], 2, [], 1, double),
  _lst([2,6,5], [2,6,4096], [2,6,31], 3, [], 1, double));

for (pc = pd_cases; !is_void(pc); pc = _cdr(pc)) {
  c = _car(pc);
  type = _car(c, 7);
  what = swrite(format="dims %s size %s window %s center %d along %s real %d %s",
                pr1(_car(c, 1)), pr1(_car(c, 2)), pr1(_car(c, 3)), _car(c, 4), pr1(_car(c, 5)), _car(c, 6),
                typeof(array(type, 1)));
  x = pd_input(c, type);
  for (bind = 0; bind <= 1; ++bind) {
    op = pd_make(c, bind);
    t_close, op(x), pd_forward(c, x, 0), tol, what + " job 0";
    t_close, op(x, 3), pd_forward(c, x, 1), tol, what + " job 3";
    /* The backward jobs take the window's shape. */
    y = pd_forward(c, x, 0);
    y += 0.25i*random(dimsof(y));
    t_close, op(y, 1), pd_backward(c, y, 0), tol, what + " job 1";
    t_close, op(y, 2), pd_backward(c, y, 1), tol, what + " job 2";
    /* The subroutine form replaces the variable by the result. */
    v = x;
    op, v;
    t_close, v, pd_forward(c, x, 0), tol, what + " op, v";
    v = y;
    op, v, 2;
    t_close, v, pd_backward(c, y, 1), tol, what + " op, v, 2";
  }
  /* The whole transform and an input that fits it: job 2 undoes job 0. */
  pd_setup, c, D, P, W, tr, h, m;
  if (allof(W == P) && allof(P(2:) >= D(2:))) {
    t_close, op(op(x), 2), (type == complex ? x : double(x)), tol,
      what + " round trip";
  }
}

/* A plain operator's result: the window of the whole transform. */
x = random(6, 5) + 1i*random(6, 5);
t_close, morv_new(size=[2,6,5])(x), fft(x, 1), tol, "size of the input's lengths";
t_close, morv_new(window=[2,6,5], center=3)(x), morv_new(center=3)(x), tol,
  "window of the whole transform";

/* Threads: the same result as one thread. */
c = _lst([2,40,33], [2,128,96], [2,64,40], 3, [], 0, complex);
x = pd_input(c, complex);
t_close, morv_new(size=_car(c, 2), window=_car(c, 3), center=3, nthreads=4)(x),
  pd_forward(c, x, 0), tol, "nthreads=4";
/* A result of 16 MB and more: the passes' blocks split between the
   threads, each with its own part of the buffer. */
c = _lst([2,300,257], [2,1536,1024], [], 2, [], 0, complex);
x = pd_input(c, complex);
op = morv_new(size=_car(c, 2), center=2, nthreads=4);
t_close, op(x), pd_forward(c, x, 0), tol, "nthreads=4, 24 MB";
t_close, op(op(x), 2), x, tol, "nthreads=4, 24 MB, round trip";
c = _lst([2,40,33], [2,128,96], [2,64,40], 1, [], 1, double);
x = pd_input(c, double);
t_close, morv_new(size=_car(c, 2), window=_car(c, 3), center=1, real=1, planning=1)(x),
  pd_forward(c, x, 0), tol, "real, planning=1";
/* Orthonormal: every job scaled by 1/sqrt(N). */
op = morv_new(size=[1,16], norm="ortho", center=2);
x = random(5) + 0i;
t_close, op(x), morv_new(size=[1,16], center=2)(x)/4.0, tol, "norm=\"ortho\"";
t_close, op(op(x), 1), x, tol, "norm=\"ortho\" round trip";

/* ---- Members ---------------------------------------------------------- */
op = morv_new(size=[2,16,12], window=[2,6,5], real=1, dims=[2,4,3]);
t_same, op.dims, [2,4,3], "op.dims";
t_same, op.size, [2,16,12], "op.size";
t_same, op.window, [2,6,5], "op.window";
t_same, op.zdims, [2,4,5], "op.zdims";
t_same, dimsof(op(random(4,3))), [2,4,5], "forward result";
t_same, dimsof(op(array(1i, 4, 5), 2)), [2,4,3], "backward result";
op = morv_new(window=[1,3]);
t_same, op.size, [], "op.size unbound";
t_same, op.window, [1,3], "op.window unbound";
y = op(indgen(10));
t_same, op.size, [1,10], "op.size bound by the input";
op = morv_new(size=[1,32]);
t_same, op.window, [1,32], "op.window without a window";
op = morv_new(dims=[2,5,4], real=1);
t_same, op.size, [2,5,4], "plain op.size";
t_same, op.window, [2,5,4], "plain op.window";
t_same, morv_new().size, [], "plain op.size unbound";

/* ---- Errors ----------------------------------------------------------- */
pd_expect = "a dimension list [rank, lengths] of rank 1 or more, lengths at least 1";
pd_bad = [
  ["morv_new(size=[2,0,8])", t_keymsg("bad value for SIZE keyword", "[2,0,8]", pd_expect)],
  ["morv_new(size=[0])", t_keymsg("bad value for SIZE keyword", "[0]", pd_expect)],
  ["morv_new(size=8)", t_keymsg("bad value for SIZE keyword", "8", pd_expect)],
  ["morv_new(size=[1,8.0])", t_keymsg("bad value for SIZE keyword", "[1,8]", pd_expect)],
  ["morv_new(window=[2,4])", t_keymsg("bad value for WINDOW keyword", "[2,4]", pd_expect)],
  ["morv_new(window=[1,-3])", t_keymsg("bad value for WINDOW keyword", "[1,-3]", pd_expect)],
  ["morv_new(size=[1,8], window=[1,9])",
   "bad value for WINDOW keyword: expecting lengths at most [1,8], got [1,9]"],
  ["morv_new(size=[2,8,8], window=[2,8,9])",
   "bad value for WINDOW keyword: expecting lengths at most [2,8,8], got [2,8,9]"],
  ["morv_new(size=[2,8,8], window=[1,4])",
   "bad value for WINDOW keyword: expecting rank 2, got [1,4]"],
  ["morv_new(size=[2,8,8], dims=[1,4])",
   "bad value for SIZE keyword: expecting rank 1, got [2,8,8]"],
  ["morv_new(window=[2,8,8], dims=[3,4,4,4])",
   "bad value for WINDOW keyword: expecting rank 3, got [2,8,8]"],
  ["morv_new(size=[2,8,8])(array(0.0, 4))",
   "bad value for SIZE keyword: expecting rank 1, got [2,8,8]"],
  ["morv_new(window=[1,9])(array(0.0, 8))",
   "bad value for WINDOW keyword: expecting lengths at most [1,8], got [1,9]"],
  ["morv_new(size=[1,6], window=[1,4])(7.0)", "padded operator needs an input of rank 1 or more"],
  ["morv_new(size=[2,8,9], along=1)(array(0.0, 4, 5))",
   "bad value for SIZE keyword: expecting 5 (the input's length) along dimension 2 (not transformed), got 9"],
  ["morv_new(window=[2,3,4], along=1)(array(0.0, 4, 5))",
   "bad value for WINDOW keyword: expecting 5 (the transform's length) along dimension 2 (not transformed), got 4"],
  ["morv_new(size=_(11, array(1, 11)))", "too many dimensions"],
  ["morv_new(window=_(12, array(2, 12)))", "too many dimensions"],
  ["morv_new(size=[1,16], r2r=\"dct2\")", "SIZE and WINDOW keywords exclude R2R"],
  ["morv_new(window=[1,16], r2r=\"dht\")", "SIZE and WINDOW keywords exclude R2R"],
  ["morv_new(size=[1,16])(array(0i, 16), 1)",
   "cannot guess padded operator's input dimension list from backward transform"],
  ["morv_new(size=[1,16], dims=[1,4])(array(0.0, 5))",
   "incompatible dimension list for padded operator: expecting [1,4], got [1,5]"],
  ["morv_new(size=[2,16,8], dims=[2,4,3])(array(0.0, 4))",
   "incompatible dimension list for padded operator: expecting [2,4,3], got [1,4]"],
  ["morv_new(size=[1,16], window=[1,6], dims=[1,4])(array(0i, 5), 1)",
   "incompatible dimension list for padded operator: expecting [1,6], got [1,5]"],
  ["morv_new(size=[1,16], window=[1,6], dims=[1,4], real=1)(array(0i, 6), 2)",
   "incompatible dimension list for padded operator: expecting [1,4], got [1,6]"],
  ["morv_new(size=[1,16], real=1)(array(0i, 4))",
   "invalid complex input for forward real-complex transform"],
  /* A plain operator keeps its fixed message. */
  ["morv_new(dims=[1,4])(array(0.0, 5))", "incompatible dimension list"]];
for (k = 1; k <= dimsof(pd_bad)(3); ++k) {
  t_error, "o = " + pd_bad(1, k) + ";", pd_bad(2, k);
}
/* A failed call binds nothing and counts nothing. */
op = morv_new(size=[1,16]);
t_error, "y = op(array(0i, 16), 1);",
  "cannot guess padded operator's input dimension list from backward transform";
t_same, op.dims, [], "nothing bound by a refused call";
y = op(indgen(4));
t_same, op.nevals, 1, "op.nevals";
