/* psf.i --
 *
 * Telescope point-spread function with a padded, centred operator.
 *
 * The pupil is a disk of diameter D pixels with a central obstruction,
 * centred on an N by N grid (D = N/4: the PSF is sampled at twice the
 * Nyquist rate, 4 pixels per lambda/D).  The phase screen is white noise
 * filtered to Kolmogorov's spectrum (power as f^(-11/3)) by a centred
 * operator, with piston, tip and tilt removed over the pupil and scaled
 * to a chosen rms.  The PSF is |op(pupil * exp(i phase))|^2 with
 * morv_new(size=[2, N, N], center=3) applied to the pupil's own small
 * array, which the operator takes as padded into the N by N grid without
 * transforming the zeros: the pupil's origin and the PSF's zero
 * frequency are both at element N/2+1, with no roll.  The picture's
 * part of the PSF comes from a windowed operator (window=), which
 * computes only those values.  With the pupil sampled at 1/D
 * pupil diameters, morv_freq(N, 1.0/D, center=1) gives the PSF's axis in
 * cycles per pupil diameter, which is the angle in units of lambda/D.
 *
 * Checks: the focal-plane field and the PSF equal those made by Yorick's
 * fft between rolls on the pupil padded by hand; the windowed PSF is the
 * middle of the whole one; the aberration-free field is real (the pupil is
 * symmetric about its origin); the PSF's energy is N^2 times the
 * pupil's (Parseval) and its central value |sum(pupil * exp(i phase))|^2;
 * the Strehl ratio (peak over the peak of the aberration-free PSF) is
 * below 1 and near exp(-sigma^2); the first dark ring of the
 * aberration-free PSF, read on the morv_freq axis, falls at the zero of
 * the Airy pattern: 1.22 lambda/D for the full disk, the first zero of
 * J1(v) - eps J1(eps v) (v = pi r) with obstruction eps.
 * The pupil phase, the PSF on a log scale and its radial profile are then
 * drawn without any display and saved as a PNG file (output/psf.png
 * beside this script; needs ghostscript).
 *
 * Run from the source tree:
 *   yorick -batch examples/launch.i BUILD_DIR examples/psf.i
 * With the package installed:
 *   yorick -batch examples/psf.i
 * The script ends with an error when one of its checks fails.
 */

/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
if (is_void(morv_new)) include, (open(_ex_top + "morv_fftw3.i", "r", 1) ? _ex_top : "") + "morv_fftw3.i", 1;
require, "random.i";
require, "bessel.i";
require, "style.i";

func first_zero(a, r)
/* DOCUMENT z = first_zero(a, r)
     returns where the samples A, taken at the rising abscissae R, first
     change sign: the root of the parabola through the three samples
     around the change.
 */
{
  k = where(a(1:-1) * a(2:0) <= 0.0);
  if (!numberof(k)) error, "first_zero: no sign change";
  k = min(k(1), numberof(a) - 2);
  t = r(k:k+2);
  cf = LUsolve([array(1.0, 3), t, t^2], a(k:k+2));
  z = (-cf(2) + [-1.0, 1.0] * sqrt(cf(2)^2 - 4.0 * cf(3) * cf(1))) /
    (2.0 * cf(3));
  return z(where(z >= t(1) & z <= t(3)))(1);
}

func airy_zero(eps)
/* DOCUMENT r = airy_zero(eps)
     returns the radius, in lambda/D, of the first dark ring of the PSF
     of a disk with a central obstruction EPS (a fraction of D): the
     first zero of J1(v) - EPS J1(EPS v), v = pi r, by bisection.
 */
{
  lo = 0.8;
  hi = 1.3;
  for (k = 0; k < 60; ++k) {
    m = 0.5 * (lo + hi);
    glo = bessj1(pi * lo) - eps * bessj1(eps * pi * lo);
    gm = bessj1(pi * m) - eps * bessj1(eps * pi * m);
    if (glo * gm <= 0.0) hi = m;
    else lo = m;
  }
  return 0.5 * (lo + hi);
}

func axis_titles(vp, xt, yt, dy)
/* DOCUMENT axis_titles, vp, xt, yt, dy
     writes the titles XT under and YT left of the viewport VP, YT at DY
     from its edge (room for the tick labels); in NDC coordinates
     (plsys 0).
 */
{
  plt, xt, 0.5 * (vp(1) + vp(2)), vp(3) - 0.038, justify="CT", height=12;
  plt, yt, vp(1) - dy, 0.5 * (vp(3) + vp(4)), orient=1, justify="CB",
    height=12;
}

func colour_bar(vp, i0, i1, vmin, vmax, step, fmt, label)
/* DOCUMENT colour_bar, vp, i0, i1, vmin, vmax, step, fmt, label
     draws a colour bar of colour indices I0 to I1, values VMIN to VMAX,
     right of the viewport VP, labelled every STEP with format FMT and
     titled LABEL; in NDC coordinates (plsys 0).
 */
{
  bx = vp(2) + [0.012, 0.027];
  pli, char(indgen(i0:i1))(-, ), bx(1), vp(3), bx(2), vp(4);
  plg, vp([3, 3, 4, 4, 3]), bx([1, 2, 2, 1, 1]), marks=0;
  for (v = ceil(vmin / step - 1e-9) * step; v <= vmax + 1e-9; v += step) {
    yv = vp(3) + (v - vmin) / (vmax - vmin) * (vp(4) - vp(3));
    plg, [yv, yv], [bx(2), bx(2) + 0.005], marks=0;
    plt, swrite(format=fmt, v), bx(2) + 0.008, yv, justify="LH", height=10;
  }
  plt, label, bx(2) + 0.045, 0.5 * (vp(3) + vp(4)), orient=1, justify="CH",
    height=11;
}

/* The grid: N by N pixels, the pupil's centre at element N/2+1 along
   both dimensions, x (the first index) varying fastest. */
n = 256;
dp = n / 4;                          /* pupil diameter, pixels */
obstruction = 0.3;                   /* central obstruction, fraction of D */
sigma = 0.5;                         /* phase rms over the pupil, radians */
c = n / 2 + 1;
x = double(indgen(n) - c);
y = x(-, );
rho = sqrt(x^2 + y^2) / (0.5 * dp);  /* radius in pupil radii */
pupil = double(rho <= 1.0 & rho >= obstruction);
disk = double(rho <= 1.0);           /* the same pupil without obstruction */
in = where(pupil);
npix = numberof(in);

/* One centred operator for every transform of the script. */
op = morv_new(center=3, dims=[2, n, n]);

/* The phase screen: white noise filtered by f^(-11/6), f the radius of
   the centred frequencies in cycles per pupil diameter, zero frequency
   dropped; the screen is the real part (real up to rounding). */
random_seed, 0.4142;
f = morv_freq([2, n, n], 1.0 / dp, center=1);
filt = f;
filt(c, c) = 1.0;
filt = filt^(-11.0 / 6.0);
filt(c, c) = 0.0;
screen = double(op(op(random_n(n, n)) * filt, 2));
/* Piston, tip and tilt removed over the pupil by least squares (they
   move the PSF, not its shape), then the rms set to sigma. */
xp = (x + 0.0 * y)(in);
yp = (y + 0.0 * x)(in);
basis = [array(1.0, npix), xp, yp];
coef = LUsolve(basis(+, ) * basis(+, ), basis(+, ) * screen(in)(+));
phase = array(0.0, n, n);
phase(in) = screen(in) - basis(, +) * coef(+);
phase *= sigma / sqrt(avg(phase(in)^2));

/* The pupil's own array: M by M pixels around the grid's middle, its
   element M/2+1 on the grid's N/2+1.  A padded operator takes it as
   padded with zeros into the N by N grid, and transforms only its
   lines. */
m = dp + 2;
s = c - m/2 : c - m/2 + m - 1;
if (sum(pupil(s, s)) != sum(pupil)) error, "the pupil does not fit its array";
pad = morv_new(size=[2, n, n], center=3, dims=[2, m, m]);

/* The PSFs, aberrated and aberration-free, with the zero frequency at
   element N/2+1. */
field = pupil * exp(1i * phase);     /* on the whole grid, for the checks */
zfield = pad(field(s, s));           /* the field in the focal plane */
psf = abs(zfield)^2;
z0 = pad(pupil(s, s));
psf0 = abs(z0)^2;

/* The PSF's axis: cycles per pupil diameter = lambda/D. */
fx = morv_freq(n, 1.0 / dp, center=1);

write, format="grid %d x %d, pupil %d px (obstruction %g), %g lambda/D per px (%s, package %s)\n",
  n, n, dp, obstruction, fx(2) - fx(1), morv_implementation(), morv_version();

/* Check: Yorick's fft between rolls gives the same focal-plane field,
   phases included (they hold the pupil's centring, which the PSF
   forgets), and the same PSF. */
zref = roll(fft(roll(field, -(n / 2)), 1));
ref = abs(zref)^2;
zerr = max(abs(zfield - zref)) / max(abs(zref));
err = max(abs(psf - ref)) / max(ref);
write, format="largest difference from roll(fft(roll(field, -(N/2)), 1)): %.2e (relative)\n",
  zerr;
write, format="largest difference of the PSF from |that|^2: %.2e (relative)\n",
  err;
if (!(zerr <= 1e-12 && err <= 1e-12)) {
  error, "the PSF differs from the one made by Yorick's fft";
}
/* Check: the PSF's middle, RSHOW lambda/D around the zero frequency,
   made alone by a windowed operator: those values only. */
rshow = 8.0;
sel = where(abs(fx) <= rshow);
nw = numberof(sel);
win = morv_new(size=[2, n, n], window=[2, nw, nw], center=3, dims=[2, m, m]);
psfw = abs(win(field(s, s)))^2;
werr = max(abs(psfw - psf(sel, sel))) / max(psf);
write, format="largest difference of the windowed PSF (%d x %d) from the middle of the PSF: %.2e (relative)\n",
  nw, nw, werr;
if (!(werr <= 1e-12)) error, "the windowed PSF is not the middle of the PSF";

/* Check: a pupil symmetric about element N/2+1 has a real transform. */
ierr = max(abs(z0.im)) / max(abs(z0));
write, format="largest imaginary part of the aberration-free field: %.2e (relative)\n",
  ierr;
if (!(ierr <= 1e-12)) error, "the pupil's origin is not at element N/2+1";

/* Check: the energy is N^2 times the pupil's, |exp(i phase)| being 1. */
eerr = abs(sum(psf) / (double(n)^2 * npix) - 1.0);
write, format="|sum(PSF) / (N^2 * pupil pixels) - 1|: %.2e\n", eerr;
if (!(eerr <= 1e-12)) error, "the PSF does not hold the pupil's energy";

/* Check: the zero frequency is the sum of the field, and the peak of the
   aberration-free PSF is there. */
cerr = abs(psf(c, c) / abs(sum(field))^2 - 1.0);
write, format="|PSF(N/2+1, N/2+1) / |sum(field)|^2 - 1|: %.2e\n", cerr;
if (!(cerr <= 1e-12)) error, "the PSF's centre is not the zero frequency";
if (psf0(c, c) < max(psf0)) error, "the aberration-free PSF peaks off-centre";

/* Check: the Strehl ratio, below 1 and near the Marechal estimate. */
strehl = max(psf) / psf0(c, c);
marechal = exp(-sigma^2);
write, format="Strehl ratio %.4f, exp(-sigma^2) = %.4f for sigma = %g rad\n",
  strehl, marechal, sigma;
if (!(strehl < 1.0 && abs(strehl - marechal) <= 0.03)) {
  error, "the Strehl ratio is not near exp(-sigma^2)";
}

/* Check: the first dark ring on the morv_freq axis, for the full disk
   and the obstructed pupil.  The aberration-free field is real (the
   pupils are symmetric about the origin); its first sign change along
   the x axis is the dark ring, found between samples by a parabola. */
zdisk = first_zero(double(op(disk))(c:, c), fx(c:));
zpupil = first_zero(double(z0)(c:, c), fx(c:));
adisk = airy_zero(0.0);
apupil = airy_zero(obstruction);
write, format="first dark ring, full disk: %.4f lambda/D (Airy: %.4f)\n",
  zdisk, adisk;
write, format="first dark ring, obstruction %g: %.4f lambda/D (Airy: %.4f)\n",
  obstruction, zpupil, apupil;
if (!(abs(zdisk - adisk) <= 0.01 && abs(zpupil - apupil) <= 0.01)) {
  error, "the dark rings are not where the Airy pattern puts them";
}
write, format="%s\n", "the PSF matches Yorick's fft, its Strehl ratio and dark rings are right";

/* output/ beside this script, by its absolute name: current_include()
   keeps a leading ~ as typed, which ghostscript would not expand; cd()
   gives the expanded name. */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
if (!open(outdir, "r", 1)) mkdir, outdir;
png_file = outdir + "psf.png";
if (open(png_file, "r", 1)) remove, png_file;

/* The radial profiles, in units of the aberration-free peak: the mean of
   the aberrated PSF over rings one pixel wide, the aberration-free PSF
   along the x axis, and the obstructed Airy pattern. */
rmax = 10.0;                         /* lambda/D */
dr = fx(2) - fx(1);
ring = long(floor(f / dr + 0.5));    /* f: radius in lambda/D, as above */
nr = long(rmax / dr) + 1;
prof = array(0.0, nr);
for (k = 1; k <= nr; ++k) prof(k) = avg(psf(where(ring == k - 1)));
prof /= psf0(c, c);
rprof = dr * indgen(0:nr-1);
cut0 = psf0(c:c+nr-1, c) / psf0(c, c);
ra = span(1e-6, rmax, 801);
va = pi * ra;
airy = ((2.0 * bessj1(va) / va - obstruction * 2.0 * bessj1(obstruction * va) / va)
        / (1.0 - obstruction^2))^2;

/* The picture: one palette for two panels of char colour indices, a dark
   to bright ramp for the log PSF, blue through white to red for the
   phase, and a grey for the outside of the pupil. */
nc = 127;
t = span(0.0, 1.0, nc);
ramp_t = [0.0, 0.25, 0.5, 0.75, 1.0];
ramp_r = [0.0, 0.33, 0.80, 0.99, 1.00];
ramp_g = [0.0, 0.05, 0.22, 0.62, 1.00];
ramp_b = [0.0, 0.45, 0.30, 0.10, 0.75];
th = span(0.0, 1.0, (nc + 1) / 2);
red = _(interp(ramp_r, ramp_t, t),
        1.0 - 0.85 * th(::-1), array(1.0, nc / 2), 0.8);
green = _(interp(ramp_g, ramp_t, t),
          1.0 - 0.85 * th(::-1), (1.0 - 0.85 * th)(2:), 0.8);
blue = _(interp(ramp_b, ramp_t, t),
         array(1.0, (nc + 1) / 2), (1.0 - 0.85 * th)(2:), 0.8);
grey = 2 * nc;                        /* colour index of the grey */

/* The PSF panel: log10 of the windowed PSF over the aberration-free
   peak, out to RSHOW lambda/D. */
lmin = -5.0;
lpsf = log10(max(psfw / psf0(c, c), 10.0^lmin));
psf_img = char(long(floor((lpsf - lmin) / (0.0 - lmin) * (nc - 1) + 0.5)));
/* The phase panel: the pupil region, in pupil diameters. */
psel = where(abs(x) <= 0.55 * dp);
pmax = ceil(max(abs(phase)) * 2.0) / 2.0;   /* a colour range in 0.5 rad */
ph = phase(psel, psel);
ph_img = char(nc + long(floor((ph + pmax) / (2.0 * pmax) * (nc - 1) + 0.5)));
ph_img(where(!pupil(psel, psel))) = grey;
xd = x(psel) / dp;

/* No display: the window only feeds the hardcopy from which png makes
   the picture (display="" needs a hardcopy file name to draw at all).
   The style gets three coordinate systems: phase and PSF side by side,
   the radial profile under them. */
window, 0, display="", hcp=outdir + "psf.ps", dpi=100, style="work.gs",
  legends=0;
get_style, landscape, systems, legends, clegends;
systems = systems([1, 1, 1]);
systems.viewport(, 1) = [0.085, 0.285, 0.625, 0.825];
systems.viewport(, 2) = [0.450, 0.700, 0.600, 0.850];
systems.viewport(, 3) = [0.110, 0.700, 0.290, 0.500];
systems.ticks.horiz.nMajor = 5.0;
systems.ticks.vert.nMajor = 5.0;
systems.ticks.horiz.textStyle.height = 0.0150;
systems.ticks.vert.textStyle.height = 0.0150;
set_style, landscape, systems, legends, clegends;
fma;
palette, char(255 * red + 0.5), char(255 * green + 0.5),
  char(255 * blue + 0.5);

/* The pupil phase. */
plsys, 1;
h = 0.5 * (xd(2) - xd(1));
pli, ph_img, xd(1) - h, xd(1) - h, xd(0) + h, xd(0) + h;
limits, xd(1) - h, xd(0) + h, xd(1) - h, xd(0) + h;
vp1 = viewport();
/* The PSF, centred, axes in lambda/D from morv_freq. */
plsys, 2;
h = 0.5 * dr;
pli, psf_img, fx(sel(1)) - h, fx(sel(1)) - h, fx(sel(0)) + h, fx(sel(0)) + h;
tc = span(0.0, 2.0 * pi, 121);       /* the first dark ring */
plg, zpupil * sin(tc), zpupil * cos(tc), color="cyan", type="dash", marks=0;
limits, fx(sel(1)) - h, fx(sel(0)) + h, fx(sel(1)) - h, fx(sel(0)) + h;
vp2 = viewport();
/* The radial profiles on a log scale. */
plsys, 3;
logxy, 0, 1;
plg, max(airy, 1e-9), ra, color="black", marks=0;
plg, max(cut0, 1e-9), rprof, color="blue", type="none", marks=1, marker=4,
  msize=0.5;
plg, max(prof, 1e-9), rprof, color="red", width=3, marks=0;
plg, [1e-9, 2.0], [zpupil, zpupil], color="cyan", type="dash", width=2,
  marks=0;
limits, 0.0, rmax, 10.0^lmin, 1.5;
vp3 = viewport();

plsys, 0;
axis_titles, vp1, "x / D", "y / D", 0.048;
axis_titles, vp2, "x (!l/D)", "y (!l/D)", 0.040;
axis_titles, vp3, "radius (!l/D = cycles per pupil diameter, from morv!_freq)",
  "PSF / aberration-free peak", 0.058;
colour_bar, vp1, nc, 2 * nc - 1, -pmax, pmax, 0.5, "%g", "phase (rad)";
colour_bar, vp2, 0, nc - 1, lmin, 0.0, 1.0, "%g",
  "log10 PSF / aberration-free peak";
plt, swrite(format="pupil phase, rms !s = %g rad", sigma),
  0.5 * (vp1(1) + vp1(2)), vp1(4) + 0.018, justify="CB", height=12;
plt, swrite(format="PSF, Strehl ratio %.3f", strehl),
  0.5 * (vp2(1) + vp2(2)), vp2(4) + 0.018, justify="CB", height=12;
plt, swrite(format="Telescope PSF: %d px pupil, %d%% obstruction, Kolmogorov phase screen, %dx%d grid",
            dp, long(100 * obstruction + 0.5), n, n),
  0.5 * (vp1(1) + vp2(2)), vp2(4) + 0.048, justify="CB", height=14;
/* The profile's legend, inside its top right corner. */
lx = vp3(2) - 0.215;
ly = vp3(4) - 0.016 - 0.018 * indgen(0:3);
plg, [ly(1), ly(1)], lx + [0.0, 0.03], color="red", width=3, marks=0;
plt, "aberrated, mean over rings", lx + 0.038, ly(1), justify="LH", height=10;
plg, [ly(2), ly(2)], lx + [0.0, 0.03], color="black", marks=0;
plt, swrite(format="Airy pattern, obstruction %g", obstruction), lx + 0.038,
  ly(2), justify="LH", height=10;
plg, [ly(3), ly(3)], lx + [0.015, 0.015], color="blue", type="none", marks=1,
  marker=4, msize=0.5;
plt, "aberration-free, along x", lx + 0.038, ly(3), justify="LH", height=10;
plg, [ly(4), ly(4)], lx + [0.0, 0.03], color="cyan", type="dash", width=2,
  marks=0;
plt, swrite(format="first dark ring, %.3f !l/D", zpupil), lx + 0.038,
  ly(4), justify="LH", height=10;
xc = 0.5 * (vp3(1) + vp3(2));
notes = [swrite(format="pupil and PSF centred by morv!_new(size=, window=, center=3); %g !l/D per PSF pixel (twice Nyquist)", dr),
         swrite(format="exp(-!s^2^) = %.3f for !s = %g rad; full-disk dark ring %.4f !l/D (Airy %.4f)",
                marechal, sigma, zdisk, adisk)];
for (k = 1; k <= numberof(notes); ++k) {
  plt, notes(k), xc, vp3(3) - 0.048 - 0.017 * k, justify="CT", height=11;
}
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
write, format="pupil phase, PSF and radial profile drawn in %s\n", png_file;
