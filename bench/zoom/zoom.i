/* Times the zoom operator against matrix products written in Yorick:
 *   yorick -batch bench/zoom/zoom.i LIBDIR SRCDIR SAMPLES [--quick]
 * Appends "case<TAB>column<TAB>seconds" lines to SAMPLES (a column
 * "check" holds the largest difference to the hand-written products,
 * relative to the result's largest element), then the crossover lines
 * "cross<TAB>m<TAB>mft<TAB>czt<TAB>auto's choice" of a batch of 64
 * vectors of length 512 (seconds per vector).  Every call on one thread.
 */
_zb_argv = get_argv();
plug_dir, _(_zb_argv(2), plug_dir());
include, _zb_argv(3) + "/morv_fftw3.i", 1;
zb_out = _zb_argv(4);
zb_quick = anyof(_zb_argv == "--quick");
zb_budget = zb_quick ? 0.05 : 0.4;

/* Median seconds of zop(x) over about zb_budget seconds (at least 3
   calls). */
func zb_time(f, x)
{
  t0 = t1 = array(double, 3);
  y = f(x);
  timer, t0;
  y = f(x);
  timer, t1;
  one = max(t1(3) - t0(3), 1e-6);
  n = max(3, min(200, long(zb_budget/one)));
  s = array(double, n);
  for (i = 1; i <= n; ++i) {
    timer, t0;
    y = f(x);
    timer, t1;
    s(i) = t1(3) - t0(3);
  }
  return median(s);
}

/* The matrix exp(-2i pi c*step (j)/n), c = k - m/2, built in Yorick. */
func zb_matrix(n, m, s)
{
  c = indgen(0:m-1) - m/2;
  j = indgen(0:n-1);
  return exp(-2i*pi*s*(c*j(-,))/n);
}

func zb_hand2(x) { extern zb_w1, zb_w2; return (zb_w1(,+)*x(+,))(,+)*zb_w2(,+); }
func zb_hand1(x) { extern zb_w1; return zb_w1(,+)*x(+); }

func zb_line(c, col, v)
{
  extern zb_f;
  write, zb_f, format="%s\t%s\t%.6g\n", c, col, v;
}

zb_f = open(zb_out, "a");
/* The cases: name, dims in, dims out, step. */
names = ["512x512 to 256x256, step 0.37", "2048 to 2048, step 0.1",
         "1024 to 64, step 0.37", "256x256 to 64x64, step 0.5",
         "64x64x64 to 32x32x32, step 0.5"];
din = [[2,512,512,0], [1,2048,0,0], [1,1024,0,0], [2,256,256,0], [3,64,64,64]];
dout = [[2,256,256,0], [1,2048,0,0], [1,64,0,0], [2,64,64,0], [3,32,32,32]];
steps = [0.37, 0.1, 0.37, 0.5, 0.5];
ncase = zb_quick ? 3 : numberof(names);
for (i = 1; i <= ncase; ++i) {
  if (zb_quick && i == 2) continue;
  di = din(1:din(1, i) + 1, i);
  do_ = dout(1:dout(1, i) + 1, i);
  x = random(di) + 1i*random(di);
  za = morv_zoom(di, do_, step=steps(i));
  zm = morv_zoom(di, do_, step=steps(i), method="mft");
  zc = morv_zoom(di, do_, step=steps(i), method="czt");
  write, zb_f, format="%s\tchoice\t%s\n", names(i), za.method(1);
  zb_line, names(i), "auto", zb_time(za, x);
  zb_line, names(i), "mft", zb_time(zm, x);
  zb_line, names(i), "czt", zb_time(zc, x);
  if (di(1) <= 2) {
    zb_w1 = zb_matrix(di(2), do_(2), steps(i));
    if (di(1) == 2) {
      zb_w2 = zb_matrix(di(3), do_(3), steps(i));
      hand = zb_hand2;
    } else {
      hand = zb_hand1;
    }
    zb_line, names(i), "yorick", zb_time(hand, x);
    y = za(x);
    h = hand(x);
    zb_line, names(i), "check", max(abs(y - h))/max(abs(h));
    zb_line, names(i), "checkc", max(abs(zc(x) - h))/max(abs(h));
    zb_line, names(i), "checkm", max(abs(zm(x) - h))/max(abs(h));
    zb_w1 = zb_w2 = [];
  }
}

/* The cases beside raw FFTW, OpenBLAS alone and padding by hand: lines
   "ext<TAB>case<TAB>column<TAB>value".  Columns: auto, choice, czt (the
   chirp-z with planning=1), rawlen and raw (one FFTW execute of the
   chirp-z's padded length, czt_len, per transformed dimension, over as
   many vectors as its pass: morv_new(planning=1, along=) operators
   applied in place to complex arrays), mft, mftdims (the products' "M N K" triples, for
   zgemm_time), hand and grid (the input padded by hand to the fine grid
   of round(n/step) samples per dimension, a plain centred operator, the
   middle cropped), checks of auto, czt and mft against direct sums at
   some of the output frequencies, and of the padding by hand against
   auto when the grid gives the step exactly. */
func zb_pad(x)
{
  extern zb_pop, zb_grid, zb_mo;
  xp = array(complex, zb_grid);
  if (zb_grid(1) == 1) {
    xp(1:numberof(x)) = x;
    y = zb_pop(xp);
    c = zb_grid(2)/2 + 1 - zb_mo(2)/2;
    return y(c:c+zb_mo(2)-1);
  }
  xp(1:dimsof(x)(2), 1:dimsof(x)(3)) = x;
  y = zb_pop(xp);
  c1 = zb_grid(2)/2 + 1 - zb_mo(2)/2;
  c2 = zb_grid(3)/2 + 1 - zb_mo(3)/2;
  return y(c1:c1+zb_mo(2)-1, c2:c2+zb_mo(3)-1);
}
/* "4096x4096" from [4096, 4096]. */
func zb_join(v)
{
  t = swrite(format="%d", v(1));
  for (i = 2; i <= numberof(v); ++i) t += swrite(format="x%d", v(i));
  return t;
}
func zb_raw(z) { extern zb_rop; zb_rop, z; return z; }
func zb_raw2(z) { extern zb_rop, zb_rop2, zb_z2; zb_rop, z; zb_rop2, zb_z2; return z; }

/* Rows K (0-based frequency index k, c = k - m/2) of the zoom matrix. */
func zb_rows(n, m, s, k)
{
  return exp(-2i*pi*s*((k - m/2)*indgen(0:n-1)(-,))/n);
}

func zb_ext(c, col, v)
{
  extern zb_f;
  write, zb_f, format="ext\t%s\t%s\t%s\n", c, col,
    (structof(v) == string ? v : swrite(format="%.6g", v));
}

enames = ["512x512 to 256x256, step 0.25", "512x512 to 256x256, step 1/7.3",
          "2048x2048 to 2048x2048, step 0.5", "2^20 to 4096, step 0.25"];
edin = [[2,512,512], [2,512,512], [2,2048,2048], [1,1048576,0]];
edout = [[2,256,256], [2,256,256], [2,2048,2048], [1,4096,0]];
esteps = [0.25, 1.0/7.3, 0.5, 0.25];
/* The matrix form of the 1-D case would keep a 4096 x 2^20 matrix
   (64 GB): not timed. */
emft = [1, 1, 1, 0];
necase = zb_quick ? 1 : numberof(enames);
for (i = 1; i <= necase; ++i) {
  nm = enames(i);
  di = edin(1:edin(1, i) + 1, i);
  do_ = edout(1:edout(1, i) + 1, i);
  s = esteps(i);
  x = random(di) + 1i*random(di);
  za = morv_zoom(di, do_, step=s);
  zc = morv_zoom(di, do_, step=s, method="czt", planning=1);
  zb_ext, nm, "choice", za.method(1);
  zb_ext, nm, "auto", zb_time(za, x);
  zb_ext, nm, "czt", zb_time(zc, x);
  len = zc.czt_len;
  zb_ext, nm, "rawlen", zb_join(len);
  if (di(1) == 1) {
    zb_rop = morv_new(dims=[1, len(1)], planning=1, center=0);
    zb_ext, nm, "raw", zb_time(zb_raw, random(len(1)) + 0i);
  } else {
    /* One execute per pass: length L1 along dimension 1 over the n2
       input columns, then L2 along dimension 2 over the m1 rows left
       (the cases are square: either order has as many vectors). */
    zb_rop = morv_new(dims=[2, len(1), di(3)], along=1, planning=1, center=0);
    zb_rop2 = morv_new(dims=[2, do_(2), len(2)], along=2, planning=1, center=0);
    zb_z2 = random(do_(2), len(2)) + 0i;
    zb_ext, nm, "raw", zb_time(zb_raw2, random(len(1), di(3)) + 0i);
    zb_rop2 = zb_z2 = [];
  }
  zb_rop = [];
  /* Direct sums at 8 output frequencies per dimension, spread over the
     output, the first and the last included. */
  ya = za(x);
  yc = zc(x);
  k1 = long(span(0, do_(2) - 1, 8) + 0.5);
  w1 = zb_rows(di(2), do_(2), s, k1);
  if (di(1) == 2) {
    k2 = long(span(0, do_(3) - 1, 8) + 0.5);
    w2 = zb_rows(di(3), do_(3), s, k2);
    h = (w1(,+)*x(+,))(,+)*w2(,+);
    sa = ya(k1 + 1, k2 + 1);
    sc = yc(k1 + 1, k2 + 1);
  } else {
    h = w1(,+)*x(+);
    sa = ya(k1 + 1);
    sc = yc(k1 + 1);
  }
  zb_ext, nm, "check", max(abs(sa - h))/max(abs(h));
  zb_ext, nm, "checkc", max(abs(sc - h))/max(abs(h));
  if (emft(i) && !(zb_quick && di(2) > 512)) {
    zm = morv_zoom(di, do_, step=s, method="mft");
    zb_ext, nm, "mft", zb_time(zm, x);
    ym = zm(x);
    sm = (di(1) == 2) ? ym(k1 + 1, k2 + 1) : ym(k1 + 1);
    zb_ext, nm, "checkm", max(abs(sm - h))/max(abs(h));
    zm = ym = [];
    /* The passes' products: W1(m1 x n1) X(n1 x n2), then
       Y(m1 x n2) W2^T(n2 x m2). */
    zb_ext, nm, "mftdims", swrite(format="%d %d %d %d %d %d",
                                  do_(2), di(3), di(2), do_(2), do_(3), di(3));
  }
  w1 = w2 = [];
  /* By hand: the fine grid of round(n/step) samples, the output's
     frequencies at its bins k - m/2 around element grid/2+1. */
  zb_grid = _(di(1), long(floor(di(2:) / s + 0.5)));
  zb_mo = do_;
  zb_pop = morv_new(dims=zb_grid, planning=1, center=1);
  zb_ext, nm, "grid", zb_join(zb_grid(2:));
  zb_ext, nm, "hand", zb_time(zb_pad, x);
  if (allof(abs(zb_grid(2:) * s - di(2:)) < 1e-9)) {
    yh = zb_pad(x);
    zb_ext, nm, "checkh", max(abs(yh - ya))/max(abs(ya));
    yh = [];
  }
  zb_pop = [];
  za = zc = ya = yc = x = [];
}

/* The crossover: 64 vectors of length 512, m outputs each. */
ms = zb_quick ? [16, 256] : [8, 16, 32, 64, 128, 192, 256, 384, 512, 1024, 2048];
x = random(512, 64) + 1i*random(512, 64);
for (i = 1; i <= numberof(ms); ++i) {
  m = ms(i);
  zm = morv_zoom([2,512,64], [2,m,64], along=1, step=0.37, method="mft");
  zc = morv_zoom([2,512,64], [2,m,64], along=1, step=0.37, method="czt");
  za = morv_zoom([2,512,64], [2,m,64], along=1, step=0.37);
  write, zb_f, format="cross\t%d\t%.6g\t%.6g\t%s\n", m, zb_time(zm, x)/64,
    zb_time(zc, x)/64, za.method(1);
}
close, zb_f;
