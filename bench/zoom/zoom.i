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
