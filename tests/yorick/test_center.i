/* Centred transforms (morv_new with CENTER) and the frequency grids of
 * morv_freq.  Oracles: Yorick's own fft and roll; for the backward real
 * transform, the signal whose half spectrum they give back (times N).
 * The call forms below reach each way a call can shift a side: the
 * remapped conversion (function form on a variable), the sign patterns
 * and in-place rotations on the input's own storage (temporaries, and
 * the subroutine form on a variable held alone), the remapped copy-out
 * (ALIGN=1).
 */
include, t_source_dir + "tests/yorick/dft.i", 1;

tol = 1e-11;

/* ---- Keywords and member --------------------------------------------- */
ce_bad = [
  ["morv_new(center=4)", t_keymsg("bad value for CENTER keyword", "4")],
  ["morv_new(center=-1)", t_keymsg("bad value for CENTER keyword", "-1")],
  ["morv_new(center=1.0)", t_keymsg("bad value for CENTER keyword", "1")],
  ["morv_new(center=1i)", t_keymsg("bad value for CENTER keyword", "0+1i")],
  ["morv_new(center=\"1\")", t_keymsg("bad value for CENTER keyword", "\"1\"")],
  ["morv_new(center=[1])", t_keymsg("bad value for CENTER keyword", "[1]")],
  ["morv_new(center=[1,2])", t_keymsg("bad value for CENTER keyword", "[1,2]")],
  ["morv_new(center=&ce_bad)", t_keymsg("bad value for CENTER keyword", "a pointer")],
  ["morv_new(real=1, center=7)", t_keymsg("bad value for CENTER keyword", "7")],
  ["morv_new(center=1, r2r=\"dct2\")", "CENTER and R2R keywords exclude each other"],
  ["morv_new(r2r=\"dht\", center=3)", "CENTER and R2R keywords exclude each other"],
  ["morv_new(center=2, r2r=[\"dct1\",\"dst2\"], dims=[2,4,4])",
   "CENTER and R2R keywords exclude each other"]];
for (k = 1; k <= dimsof(ce_bad)(3); ++k) {
  t_error, "o = " + ce_bad(1, k) + ";", ce_bad(2, k);
}
/* Zero, or nil, is no centring: R2R is then allowed. */
t_noerror, "o = morv_new(center=0, r2r=\"dct2\");";
t_noerror, "o = morv_new(center=[], r2r=\"dht\");";

ce_members = _lst(
  _lst("morv_new()", 0), _lst("morv_new(center=[])", 0),
  _lst("morv_new(center=0)", 0), _lst("morv_new(center=1)", 1),
  _lst("morv_new(center=2)", 2), _lst("morv_new(center=3)", 3),
  _lst("morv_new(center=char(3))", 3), _lst("morv_new(center=1, center=2)", 2),
  _lst("morv_new(real=1, center=2, dims=[2,5,4])", 2),
  _lst("morv_new(center=1, along=2, align=1)", 1));
for (k = 1; k <= _len(ce_members); ++k) {
  one = _car(ce_members, k);
  exec, "extern ce_got; ce_got = " + _car(one, 1) + ".center;";
  t_same, ce_got, long(_car(one, 2)), _car(one, 1) + ".center";
}
o = morv_new(center=3);
r = o(random(4, 3));
t_same, o.center, 3, "op.center after a call";

/* A refused call on a centred operator changes neither the variable nor
   the count. */
o = morv_new(center=3, dims=[1,5]);
z0 = t_make(6, [1,5], 1);
z = z0;
t_error, "o, z, 4;", "bad job";
t_error, "r = o(t_make(6, [1,6], 1));", "incompatible dimension list";
t_same, z, z0, "a refused call leaves z";
t_same, o.nevals, 0, "a refused call is not counted";

/* A scalar has no dimension to shift. */
t_result, morv_new(center=3)(2.5), 2.5 + 0i, tol, "scalar, center=3";
t_result, morv_new(center=3, real=1)(2.5), 2.5 + 0i, tol,
  "scalar, real, center=3";

/* ---- Oracle ------------------------------------------------------------ */

/* The roll offsets of a centred side: n/2 along the dimensions SEL but
   SKIP (0: none), zero along the others. */
func ce_half(dims, sel, skip)
{
  s = array(0, dims(1));
  for (i = 1; i <= numberof(sel); ++i) {
    if (sel(i) != skip) s(sel(i)) = dims(sel(i) + 1)/2;
  }
  return s;
}

/* The centred complex transform of X, fft directions DIRS, signal side
   rolled by SIG and spectrum side by FRQ. */
func ce_c2c(x, dirs, sig, frq, forward)
{
  if (forward) return roll(fft(roll(complex(x), -sig), dirs), frq);
  return roll(fft(roll(complex(x), -frq), -dirs), sig);
}

/* The centred half spectrum of the real X, halved along dimension H. */
func ce_r2c(x, dirs, sig, frq, h)
{
  y = roll(fft(roll(double(x), -sig), dirs), frq);
  return dft_first_along(y, h, dimsof(x)(h + 1)/2 + 1);
}

/* ---- Call forms ---------------------------------------------------------
   Returns [&result, &other]: OTHER is the other holder of the storage
   that the subroutine ran on (nil for the function forms).  "temporary"
   passes a fresh copy, which the call may use as it likes; "alone" runs
   on a copy no other name holds, "shared" on one eq_nocopy shares,
   "view" on a reshape view of a copy. */
func ce_tmp(x)
{
  y = x;
  return y;
}

func ce_apply(op, a, job, form)
{
  other = [];
  if (form == "function") {
    r = op(a, job);
    return [&r, &other];
  }
  if (form == "temporary") {
    r = op(ce_tmp(a), job);
    return [&r, &other];
  }
  b = a;
  if (form == "alone") {
    op, b, job;
  } else if (form == "shared") {
    eq_nocopy, other, b;
    op, b, job;
  } else if (form == "view") {
    reshape, v, &b, structof(b), dimsof(b);
    op, v, job;
    other = b;
    return [&v, &other];
  } else {
    error, "unknown form " + form;
  }
  return [&b, &other];
}
ce_all_forms = ["function", "temporary", "alone", "shared", "view"];
ce_some_forms = ["function", "alone"];

/* Checks op on A by every form of FORMS against WANT.  The function form
   leaves A as it was; a complex operator's subroutine form on a complex
   variable writes its own storage, which a sharing name then sees; any
   other subroutine call leaves a sharing name and a viewed array with
   the input. */
func ce_check(op, a, job, forms, want, what)
{
  in_place = !op.real && structof(a) == complex;
  a0 = a;
  for (f = 1; f <= numberof(forms); ++f) {
    form = forms(f);
    w = what + " " + form;
    got = ce_apply(op, a, job, form);
    t_result, *got(1), want, tol, w;
    if (form == "function") t_same, a, a0, w + ": input unchanged";
    if (form == "shared" && in_place) {
      t_same, *got(2), *got(1), w + ": the sharing name sees the transform";
    } else if (form == "shared" || form == "view") {
      t_same, *got(2), a0, w + ": the other holder keeps the input";
    }
  }
}

/* ---- Transforms ---------------------------------------------------------
   Each case: dimension list, ALONG (nil: every dimension).  Odd and even
   lengths, 6 for an odd n/2 (the sign folded in when both sides of an
   even dimension take patterns), 1, and batch dimensions between and
   around the transformed ones; a real operator halving another
   dimension than the first takes other routes with ALIGN=1. */
ce_cases = _lst(
  _lst([1,1], []), _lst([1,2], []), _lst([1,3], []), _lst([1,4], []),
  _lst([1,5], []), _lst([1,6], []), _lst([1,7], []), _lst([1,8], []),
  _lst([1,11], []),
  _lst([2,4,5], []), _lst([2,3,7], []), _lst([2,6,2], []), _lst([2,1,8], []),
  _lst([2,5,4], [1]), _lst([2,5,4], [2]), _lst([2,8,3], [2]),
  _lst([2,7,6], [1]),
  _lst([3,3,4,5], []), _lst([3,3,1,4], []), _lst([3,4,3,2], [1,3]),
  _lst([3,2,5,3], [2]), _lst([3,5,2,7], [2,3]), _lst([3,6,3,4], [1,2]));

for (c = 1; c <= _len(ce_cases); ++c) {
  one = _car(ce_cases, c);
  d = _car(one, 1);
  along = _car(one, 2);
  sel = is_void(along) ? indgen(d(1)) : along;
  h = min(sel);
  nt = 1;
  for (i = 1; i <= numberof(sel); ++i) nt *= d(sel(i) + 1);
  dirs = array(0, d(1));
  dirs(sel) = 1;
  x = t_make(6, d, c);
  xr = t_make(5, d, c);
  xi = t_make(2, d, c);
  xf = t_make(4, d, c);
  none = array(0, d(1));
  for (center = 0; center <= 3; ++center) {
    sig = (center & 2) ? ce_half(d, sel, 0) : none;
    frq = (center & 1) ? ce_half(d, sel, 0) : none;
    rfrq = (center & 1) ? ce_half(d, sel, h) : none;
    /* The real operator's backward inputs: the half spectra of signals,
       complex from XR, real from a signal whose plain version is even. */
    zr = ce_r2c(xr, dirs, sig, rfrq, h);
    xs = roll(dft_even_along(xr, sel), sig);
    hs = ce_r2c(xs, dirs, sig, rfrq, h).re;
    for (align = 0; align <= 1; ++align) {
      planning = (c + center + align) % 2;
      cop = morv_new(center=center, align=align, planning=planning,
                     along=along);
      rop = morv_new(real=1, center=center, align=align, planning=planning,
                     along=along);
      for (job = 0; job <= 3; ++job) {
        forward = (job == 0 || job == 3);
        s = (job >= 2) ? 1.0/nt : 1.0;
        what = swrite(format="%s along %s center=%d align=%d planning=%d job %d",
                      t_dims_text(d), pr1(sel), center, align, planning, job);
        ce_check, cop, x, job, ce_all_forms,
          ce_c2c(x, dirs, sig, frq, forward)*s, what + " complex";
        ce_check, cop, xr, job, ce_some_forms,
          ce_c2c(xr, dirs, sig, frq, forward)*s, what + " complex op, double";
        ce_check, cop, xi, job, ce_some_forms,
          ce_c2c(xi, dirs, sig, frq, forward)*s, what + " complex op, int";
        if (forward) {
          ce_check, rop, xr, job, ce_all_forms, zr*s, what + " real, double";
          ce_check, rop, xf, job, ce_some_forms,
            ce_r2c(xf, dirs, sig, rfrq, h)*s, what + " real, float";
          ce_check, rop, xi, job, ce_some_forms,
            ce_r2c(xi, dirs, sig, rfrq, h)*s, what + " real, int";
        } else {
          ce_check, rop, zr, job, ce_all_forms, xr*(nt*s),
            what + " real backward, complex";
          ce_check, rop, hs, job, ce_some_forms, xs*(nt*s),
            what + " real backward, double";
        }
      }
      what = swrite(format="%s along %s center=%d align=%d round trip",
                    t_dims_text(d), pr1(sel), center, align);
      t_close, cop(cop(x), 2), x, tol, what + " complex, jobs 0 then 2";
      t_close, cop(cop(x, 3), 1), x, tol, what + " complex, jobs 3 then 1";
      t_close, rop(rop(xr), 2), xr, tol, what + " real, jobs 0 then 2";
      t_close, rop(rop(xr, 3), 1), xr, tol, what + " real, jobs 3 then 1";
      zz = x;
      cop, zz;
      cop, zz, 2;
      t_close, zz, x, tol, what + " complex, op, z then op, z, 2";
    }
  }
}

/* ---- Arrays beyond the caches -----------------------------------------
   A centred copy-out whose destination is larger than the last-level
   cache writes past it (42 MB here, beyond the 32 MB caches of common
   processors): ALIGN=1, beside the remapped conversions of ALIGN=0 on
   the same arrays, odd and even lengths, complex and real.  Left out
   under memcheck, where the unit tests of the stores stand for them. */
if (!get_env("MORV_UNDER_VALGRIND")) {
  ce_large = _lst(_lst([2,2048,1280], 0), _lst([2,2047,1281], 0),
                  _lst([2,2048,1280], 1));
  for (c = 1; c <= _len(ce_large); ++c) {
    d = _car(_car(ce_large, c), 1);
    align = _car(_car(ce_large, c), 2);
    x = t_make(6, d, 50 + c);
    xr = t_make(5, [2, d(2), 2*d(3)], 60 + c);
    dirs = [1, 1];
    none = [0, 0];
    for (center = 1; center <= 3; ++center) {
      sig = (center & 2) ? ce_half(d, [1, 2], 0) : none;
      frq = (center & 1) ? ce_half(d, [1, 2], 0) : none;
      what = swrite(format="%s center=%d align=%d", t_dims_text(d), center,
                    align);
      cop = morv_new(center=center, align=align);
      t_result, cop(x), ce_c2c(x, dirs, sig, frq, 1), tol,
        what + " complex forward";
      t_result, cop(x, 2), ce_c2c(x, dirs, sig, frq, 0)/numberof(x), tol,
        what + " complex backward, scaled";
      rop = morv_new(real=1, center=center, align=align);
      dr = dimsof(xr);
      rsig = (center & 2) ? ce_half(dr, [1, 2], 0) : none;
      rfrq = (center & 1) ? ce_half(dr, [1, 2], 1) : none;
      zr = ce_r2c(xr, dirs, rsig, rfrq, 1);
      t_result, rop(xr), zr, tol,
        what + " real forward (" + t_dims_text(dr) + ")";
      t_result, rop(zr, 2), xr, tol,
        what + " real backward, scaled (" + t_dims_text(dr) + ")";
    }
  }
}

/* ---- Frequencies --------------------------------------------------------
   The index k of each element of the plain order, numpy's: 0 .. (n-1)/2,
   then the negative ones; the centred order is its roll. */
func ce_k(n)
{
  k = indgen(0:n-1);
  return k - n*(k > (n - 1)/2);
}

ce_spacings = [1.0, 0.5, 3.0];
for (n = 1; n <= 12; ++n) {
  for (j = 1; j <= numberof(ce_spacings); ++j) {
    dx = ce_spacings(j);
    what = swrite(format="morv_freq(%d, %g", n, dx);
    k = ce_k(n);
    t_result, morv_freq(n, dx), k/(n*dx), 1e-15, what + ")";
    t_result, morv_freq(n, dx, center=1), roll(k)/(n*dx), 1e-15,
      what + ", center=1) is roll of the plain order";
    t_result, morv_freq(n, dx, center=1), (indgen(n) - 1 - n/2)/(n*dx), 1e-15,
      what + ", center=1) rises by 1/(n d) from -(n/2)/(n d)";
    t_same, morv_freq(n, dx, center=1)(n/2 + 1), 0.0,
      what + ", center=1) is zero at n/2+1";
  }
}
t_result, morv_freq(8), ce_k(8)/8.0, 1e-15, "morv_freq(8): spacing 1";
t_result, morv_freq(6, 2), ce_k(6)/12.0, 1e-15, "an integer spacing";
t_result, morv_freq(5, [], center=1), (indgen(5) - 3)/5.0, 1e-15,
  "a nil spacing";
t_result, morv_freq(10, 0.1)(6), -5.0, 1e-15, "numpy: fftfreq(10, 0.1)[5]";

/* The grid matches a centred operator: a tone of frequency f0 sampled at
   spacing dx lands where the centred order holds f0, with the value n
   when the signal's origin is its middle element. */
for (n = 7; n <= 8; ++n) {
  dx = 0.25;
  for (k0 = -3; k0 <= 3; k0 += 2) {
    f0 = k0/(n*dx);
    tt = (indgen(n) - 1 - n/2)*dx;
    y = morv_new(center=3)(exp(2i*pi*f0*tt));
    at = where(abs(morv_freq(n, dx, center=1) - f0) < 1e-12);
    t_same, at, [k0 + n/2 + 1],
      swrite(format="frequency %g over %d samples: one element", f0, n);
    want = array(0i, n);
    want(k0 + n/2 + 1) = n;
    t_close, y, want, tol,
      swrite(format="tone %g over %d samples, at its frequency", f0, n);
  }
}

/* Radius grids, from the 1-D frequencies k/(n d) of each dimension. */
ce_grids = _lst(
  _lst([1,6], 0.5), _lst([2,4,5], 1.0), _lst([2,5,4], [0.5, 2.0]),
  _lst([2,8,1], [1, 3]), _lst([3,4,3,5], 0.25), _lst([3,4,3,5], [0.5, 2.0, 1.0]),
  _lst([3,1,6,2], [1.0, 0.1, 4.0]));
for (g = 1; g <= _len(ce_grids); ++g) {
  one = _car(ce_grids, g);
  dd = _car(one, 1);
  sp = double(_car(one, 2));
  if (numberof(sp) == 1) sp = array(sp, dd(1));
  for (center = 0; center <= 1; ++center) {
    r2 = array(0.0, dd);
    for (k = 1; k <= dd(1); ++k) {
      n = dd(k + 1);
      f = ce_k(n)/(n*sp(k));
      if (center) f = roll(f);
      if (k == 1) r2 += f*f;
      else if (k == 2) r2 += (f*f)(-, );
      else r2 += (f*f)(-, -, );
    }
    t_result, morv_freq(dd, _car(one, 2), center=center), sqrt(r2), 1e-14,
      swrite(format="radius grid %s spacing %s center=%d", pr1(dd),
             pr1(_car(one, 2)), center);
  }
}

ce_freq_bad = [
  ["morv_freq(0)", "morv_freq: bad length"],
  ["morv_freq(-3)", "morv_freq: bad length"],
  ["morv_freq(2.5)", "morv_freq: bad length"],
  ["morv_freq(\"4\")", "morv_freq: bad length"],
  ["morv_freq([2,4])", "morv_freq: bad length"],
  ["morv_freq([2,4,0])", "morv_freq: bad length"],
  ["morv_freq([[1,4],[1,4]])", "morv_freq: bad length"],
  ["morv_freq(4, 0)", "morv_freq: bad spacing"],
  ["morv_freq(4, -0.5)", "morv_freq: bad spacing"],
  ["morv_freq(4, 1i)", "morv_freq: bad spacing"],
  ["morv_freq(4, \"a\")", "morv_freq: bad spacing"],
  ["morv_freq(4, [1.0, 2.0])", "morv_freq: bad spacing"],
  ["morv_freq([2,4,4], [1.0, 2.0, 3.0])", "morv_freq: bad spacing"],
  ["morv_freq([2,4,4], [1.0, 0.0])", "morv_freq: bad spacing"],
  ["morv_freq(4, ce_nan)", "morv_freq: bad spacing"],
  ["morv_freq(4, ce_inf)", "morv_freq: bad spacing"],
  ["morv_freq([2,4,4], [1.0, ce_nan])", "morv_freq: bad spacing"],
  ["morv_freq(8, center=\"yes\")", t_keymsg("morv_freq: CENTER must be 0 or 1", "\"yes\"", "")],
  ["morv_freq(8, center=2)", t_keymsg("morv_freq: CENTER must be 0 or 1", "2", "")],
  ["morv_freq(8, center=[1, 1])", t_keymsg("morv_freq: CENTER must be 0 or 1", "[1,1]", "")],
  ["morv_freq(8, center=1.0)", t_keymsg("morv_freq: CENTER must be 0 or 1", "1", "")],
  ["morv_freq()", "morv_freq takes one or two arguments"],
  ["morv_freq(8, 1.0, 2)", "morv_freq takes one or two arguments"],
  ["morv_freq(8, d=2)", "morv_freq takes no keyword but CENTER"]];
include, t_source_dir + "tests/yorick/reliability.i", 1;
ce_nan = rl_special([1.0], 2, 1)(1);
ce_inf = rl_special([1.0], 1, 1)(1);
for (k = 1; k <= dimsof(ce_freq_bad)(3); ++k) {
  t_error, "r = " + ce_freq_bad(1, k) + ";", ce_freq_bad(2, k);
}
