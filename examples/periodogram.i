/* periodogram.i --
 *
 * Lomb-Scargle periodogram of an unevenly sampled signal by two type 1
 * non-uniform FFTs.
 *
 * The signal is three sinusoids plus white noise, sampled at NS random
 * times over a span T.  The periodogram is wanted at the frequencies
 * f_k = k/L, k = 1 .. KMAX, with L = OFAC*T (OFAC-fold oversampling of
 * the natural resolution 1/T).  With x_j = 2 pi t_j / L, the sums
 *   Z(k) = sum_j (y_j - mean(y)) exp(+i k x_j)
 *   W(k) = sum_j exp(+i k 2 x_j)
 * are type 1 transforms of sign +1 (the second one at the points 2 x_j,
 * which the operator folds onto [-pi, pi)).  Lomb's time offset tau
 * satisfies exp(2 i w tau) = W/|W| (w = 2 pi f), and then
 *   sum y cos w(t - tau) = Re(Z e^(-i w tau)),
 *   sum y sin w(t - tau) = Im(Z e^(-i w tau)),
 *   sum cos^2 w(t - tau) = (NS + |W|)/2, sum sin^2 = (NS - |W|)/2,
 * which give the normalised periodogram
 *   P = ((Re Z')^2/(NS + |W|) + (Im Z')^2/(NS - |W|)) / var(y)
 * in NS log NS + KMAX log KMAX operations instead of NS*KMAX.
 *
 * Checks: Z and W equal their direct sums on a sample of frequencies to
 * the tolerance asked for; the periodogram equals Lomb's formula
 * computed directly (tau from atan) at every frequency; its three
 * highest peaks lie within 1/T of the three frequencies put in.
 * The samples and the periodogram are then drawn without any display
 * and saved as a PNG file (output/periodogram.png beside this script;
 * needs ghostscript).
 *
 * Run from the source tree:
 *   yorick -batch examples/launch.i BUILD_DIR examples/periodogram.i
 * With the package installed:
 *   yorick -batch examples/periodogram.i
 * The script ends with an error when one of its checks fails.
 */

/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
if (is_void(morv_new)) include, (open(_ex_top + "morv_fftw3.i", "r", 1) ? _ex_top : "") + "morv_fftw3.i", 1;
require, "random.i";
require, "style.i";

/* The signal: frequencies in Hz, amplitudes, phases, noise rms. */
random_seed, 0.4242;
T = 100.0;                       /* span of the observations, s */
ns = 300;                        /* samples */
freqs = [0.31, 0.87, 1.63];
amps = [1.0, 0.7, 0.5];
phases = [0.3, 2.1, 4.0];
noise = 0.6;
func signal(t)
{
  s = 0.0 * t;
  for (i = 1; i <= numberof(freqs); ++i) {
    s += amps(i) * sin(2.0 * pi * freqs(i) * t + phases(i));
  }
  return s;
}
t = T * random(ns);
t = t(sort(t));
y = signal(t) + noise * random_n(ns);

/* The frequency grid: OFAC times finer than 1/T, up to FMAX. */
ofac = 4.0;
L = ofac * T;
n = 2000;                        /* modes -n/2 .. n/2-1 */
kmax = n / 2 - 1;
k = indgen(kmax);
f = k / L;                       /* Hz */
w = 2.0 * pi * f;
tol = 1e-9;

x = 2.0 * pi * t / L;            /* in [0, 2 pi / ofac): no folding */
ym = y - avg(y);
zop = morv_nufft(1, [1, n], x=x, tol=tol, sign=1);
wop = morv_nufft(1, [1, n], x=2.0 * x, tol=tol, sign=1);
Z = zop(ym)(n/2 + 2:n);          /* k = 1 .. kmax */
W = wop(array(1.0, ns))(n/2 + 2:n);

aw = abs(W);
rot = conj(sqrt(W / aw));        /* exp(-i w tau), either root */
zr = Z * rot;
vy = sum(ym^2) / (ns - 1);
P = (zr.re^2 / (ns + aw) + zr.im^2 / (ns - aw)) / vy;

/* Check: the two sums against the direct ones on a sample. */
sel = long(span(1, kmax, 41));
zd = exp(1i * w(sel)(, -) * t(-, ))(, +) * ym(+);
wd = exp(2i * w(sel)(, -) * t(-, ))(, +) * array(1.0, ns)(+);
ez = sqrt(sum(abs(Z(sel) - zd)^2) / sum(abs(zd)^2));
ew = sqrt(sum(abs(W(sel) - wd)^2) / sum(abs(wd)^2));
write, format="relative error of the two sums against the direct ones: %.2e, %.2e (tol %g)\n",
  ez, ew, tol;
if (!(ez <= 2 * tol && ew <= 2 * tol)) error, "the sums differ from the direct ones";

/* Check: Lomb's formula computed directly, at every frequency. */
wt = w(, -) * t(-, );
tau = atan(sin(2.0 * wt)(, sum), cos(2.0 * wt)(, sum)) / (2.0 * w);
ph = wt - w * tau;
c = cos(ph);
s = sin(ph);
Pd = ((c(, +) * ym(+))^2 / (c^2)(, sum) + (s(, +) * ym(+))^2 / (s^2)(, sum)) /
  (2.0 * vy);
ep = max(abs(P - Pd)) / max(Pd);
write, format="largest difference from Lomb's formula computed directly: %.2e (of the peak)\n", ep;
if (!(ep <= 1e-7)) error, "the periodogram differs from Lomb's formula";

/* Check: the three highest local maxima are the frequencies put in. */
peak = where(P(2:-1) > P(1:-2) & P(2:-1) >= P(3:0)) + 1;
peak = peak(sort(-P(peak)))(1:3);
fp = f(peak(sort(f(peak))));
write, format="highest peaks at %.4f %.4f %.4f Hz (put in: %g %g %g)\n",
  fp(1), fp(2), fp(3), freqs(1), freqs(2), freqs(3);
if (anyof(abs(fp - freqs) > 1.0 / T)) error, "the peaks are not at the frequencies put in";

/* output/ beside this script, by its absolute name: current_include()
   keeps a leading ~ as typed, which ghostscript would not expand; cd()
   gives the expanded name. */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
if (!open(outdir, "r", 1)) mkdir, outdir;
png_file = outdir + "periodogram.png";
if (open(png_file, "r", 1)) remove, png_file;

/* No display: the window only feeds the hardcopy from which png makes
   the picture.  Two coordinate systems: the samples over the signal,
   the periodogram under them. */
window, 0, display="", hcp=outdir + "periodogram.ps", dpi=100,
  style="work.gs", legends=0;
get_style, landscape, systems, legends, clegends;
systems = systems([1, 1]);
systems.viewport(, 1) = [0.12, 0.70, 0.62, 0.84];
systems.viewport(, 2) = [0.12, 0.70, 0.30, 0.53];
systems.ticks.horiz.textStyle.height = 0.0150;
systems.ticks.vert.textStyle.height = 0.0150;
set_style, landscape, systems, legends, clegends;
fma;

plsys, 1;
tf = span(0.0, T, 4001);
plg, signal(tf), tf, color="blue", marks=0;
plg, y, t, type="none", marks=1, marker=4, msize=0.4, color="red";
limits, 0.0, T;
vp1 = viewport();

plsys, 2;
top = 1.1 * max(P);
for (i = 1; i <= numberof(freqs); ++i) {
  plg, [0.0, top], [freqs(i), freqs(i)], color="green", type="dash", marks=0;
}
plg, P, f, color="black", marks=0;
limits, 0.0, f(0), 0.0, top;
vp2 = viewport();

plsys, 0;
plt, "time (s)", 0.5 * (vp1(1) + vp1(2)), vp1(3) - 0.038, justify="CT", height=12;
plt, "signal", vp1(1) - 0.05, 0.5 * (vp1(3) + vp1(4)), orient=1, justify="CB", height=12;
plt, "frequency (Hz)", 0.5 * (vp2(1) + vp2(2)), vp2(3) - 0.038, justify="CT", height=12;
plt, "Lomb-Scargle power", vp2(1) - 0.05, 0.5 * (vp2(3) + vp2(4)), orient=1,
  justify="CB", height=12;
plt, swrite(format="%d samples at random times: three sinusoids (line) plus noise of rms %g (points)",
            ns, noise),
  0.5 * (vp1(1) + vp1(2)), vp1(4) + 0.018, justify="CB", height=12;
plt, swrite(format="periodogram at %d frequencies from two morv!_nufft type 1 transforms (tol %g); dashed: the frequencies put in",
            kmax, tol),
  0.5 * (vp2(1) + vp2(2)), vp2(4) + 0.018, justify="CB", height=11;
plsys, 1;
png, png_file, dpi=100;

/* The PNG must exist and start with the PNG signature. */
pf = open(png_file, "rb", 1);
if (!pf) error, "no PNG was written (is ghostscript installed?)";
magic = array(char, 8);
_read, pf, 0, magic;
close, pf;
if (anyof(magic != char([137, 80, 78, 71, 13, 10, 26, 10]))) {
  error, "the picture is not a PNG file";
}
if (open(outdir + "periodogram.ps", "r", 1)) remove, outdir + "periodogram.ps";
write, format="periodogram drawn to %s\n", png_file;
