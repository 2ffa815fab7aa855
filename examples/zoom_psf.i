/* zoom_psf.i --
 *
 * Polychromatic point-spread function at a fixed detector pixel scale,
 * with the zoom operator.
 *
 * A telescope of diameter D, a circular pupil filling an N by N grid
 * (N samples across D), observes at three wavelengths.  The detector's
 * pixels subtend the same angle at every wavelength, while one DFT bin of
 * the pupil grid subtends lambda/D: the PSF at wavelength lambda is the
 * pupil's transform sampled every step = pixel_scale*D/lambda bins, a
 * step that is no simple fraction and differs per wavelength.  One
 * morv_zoom operator per wavelength computes those M by M samples
 * directly (no padding to a fine grid), centred, the pupil's origin at
 * element N/2+1 (center=3).  Each monochromatic PSF is scaled to the
 * fraction of its wavelength's flux falling in each pixel, |field|^2
 * step^2 / (N^2 * pupil samples) by Parseval, and the three are summed
 * with equal flux.
 *
 * Checks: each wavelength's field equals the direct sum
 * sum_j pupil(j) exp(-2i pi step (k - M/2)(j - N/2)/N) along both
 * dimensions, written as matrix products in Yorick; its central value is
 * the sum of the pupil; its first dark ring falls at the Airy pattern's
 * 1.2197 lambda/D, that is at 1.2197/step detector pixels, which moves
 * with the wavelength; the summed PSF holds nearly all the flux over the
 * field (more than 97 %, the Airy wings carrying the rest).
 * The polychromatic PSF on a log scale and the profiles along x are then
 * drawn without any display and saved as a PNG file
 * (output/zoom_psf.png beside this script; needs ghostscript).
 *
 * Run from the source tree:
 *   yorick -batch examples/launch.i BUILD_DIR examples/zoom_psf.i
 * With the package installed:
 *   yorick -batch examples/zoom_psf.i
 * The script ends with an error when one of its checks fails.
 */

/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
if (is_void(morv_new)) include, (open(_ex_top + "morv_fftw3.i", "r", 1) ? _ex_top : "") + "morv_fftw3.i", 1;
require, "style.i";

func zp_first_zero(a, r)
/* DOCUMENT z = zp_first_zero(a, r)
     returns where the samples A, taken at the rising abscissae R, first
     change sign: the root of the parabola through the three samples
     around the change.
 */
{
  k = where(a(1:-1) * a(2:0) <= 0.0);
  if (!numberof(k)) error, "zp_first_zero: no sign change";
  k = min(k(1), numberof(a) - 2);
  t = r(k:k+2);
  cf = LUsolve([array(1.0, 3), t, t^2], a(k:k+2));
  z = (-cf(2) + [-1.0, 1.0] * sqrt(cf(2)^2 - 4.0 * cf(3) * cf(1))) /
    (2.0 * cf(3));
  return z(where(z >= t(1) & z <= t(3)))(1);
}

/* The telescope and the detector. */
n = 256;                             /* pupil grid, samples across D */
m = 128;                             /* detector pixels across the field */
diam = 8.0;                          /* D, metres */
mas = pi / (180.0 * 3600.0e3);       /* one milliarcsecond in radians */
pixel_scale = 8.0 * mas;             /* radians per detector pixel */
lambda = [1.0e-6, 1.3e-6, 1.6e-6];   /* metres */
nl = numberof(lambda);
airy1 = 1.2197;                      /* first Airy zero, lambda/D */

/* The pupil: the samples whose centre lies within D/2 of element N/2+1,
   so that the disk is symmetric about the operator's input origin. */
c = n / 2 + 1;
x = double(indgen(n) - c);
r = sqrt(x^2 + x(-, )^2);
pupil = double(r < 0.5 * n);
npix = sum(pupil);

/* The detector's axis: pixel k+1 at (k - M/2) pixel_scale. */
kc = m / 2 + 1;
theta = (indgen(m) - kc) * pixel_scale / mas;   /* mas */

write, format="pupil %d samples across D = %g m, detector %d x %d pixels of %g mas (package %s)\n",
  n, diam, m, m, pixel_scale / mas, morv_version();

psfs = array(0.0, m, m, nl);
steps = array(0.0, nl);
rings = array(0.0, nl);
for (l = 1; l <= nl; ++l) {
  /* One detector pixel in DFT bins of the pupil grid: a bin is
     lambda/D, the grid spanning D. */
  s = pixel_scale * diam / lambda(l);
  steps(l) = s;
  zop = morv_zoom([2, n, n], [2, m, m], step=s, center=3);
  field = zop(pupil);

  /* Check: the direct sum at the same frequencies, as two matrix
     products; the pupil's origin at element N/2+1. */
  w = exp(-2i * pi * s * ((indgen(0:m-1) - m/2) * (indgen(0:n-1) - n/2)(-, )) / n);
  ref = (w(, +) * pupil(+, ))(, +) * w(, +);
  err = max(abs(field - ref)) / max(abs(ref));
  write, format="lambda %.2f um: step %.5f bins per pixel (%s), largest difference from the direct sum %.2e (relative)\n",
    lambda(l) * 1e6, s, zop.method(1), err;
  if (!(err <= 1e-12)) error, "the zoomed field differs from the direct sum";

  /* Check: the zero frequency, at element M/2+1, is the pupil's sum. */
  cerr = abs(field(kc, kc) / npix - 1.0);
  if (!(cerr <= 1e-12)) error, "the zoomed field's centre is not the pupil's sum";

  /* Check: the first dark ring at 1.2197 lambda/D, read in pixels on the
     real field along x (the pupil is symmetric about its origin). */
  if (max(abs(field.im)) > 1e-12 * max(abs(field))) {
    error, "the field of a symmetric pupil is not real";
  }
  rings(l) = zp_first_zero(double(field(kc:, kc)), double(indgen(0:m-kc)));
  want = airy1 / s;
  write, format="  first dark ring at %.3f pixels, Airy %.3f pixels (%.4f lambda/D)\n",
    rings(l), want, rings(l) * s;
  if (!(abs(rings(l) * s - airy1) <= 0.01)) {
    error, "the dark ring is not where the Airy pattern puts it";
  }

  /* The fraction of this wavelength's flux in each pixel: a pixel covers
     step^2 bins, the whole plane holds N^2 * npix (Parseval). */
  psfs(, , l) = abs(field)^2 * s^2 / (double(n)^2 * npix);
}
poly_psf = psfs(, , sum) / nl;           /* equal flux at each wavelength */

/* Check: the field holds most of the flux, less than all of it. */
flux = sum(poly_psf);
write, format="flux over the %g x %g mas field: %.4f of the total\n",
  m * pixel_scale / mas, m * pixel_scale / mas, flux;
if (!(flux > 0.97 && flux < 1.0)) error, "the PSF does not hold the flux";
write, format="%s\n", "every wavelength matches the direct sum and the Airy pattern";

/* output/ beside this script, by its absolute name: current_include()
   keeps a leading ~ as typed, which ghostscript would not expand; cd()
   gives the expanded name. */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
if (!open(outdir, "r", 1)) mkdir, outdir;
png_file = outdir + "zoom_psf.png";
if (open(png_file, "r", 1)) remove, png_file;

/* The picture: a dark to bright ramp for log10 of the PSF over its
   peak. */
nc = 200;
t = span(0.0, 1.0, nc);
ramp_t = [0.0, 0.25, 0.5, 0.75, 1.0];
red = interp([0.0, 0.33, 0.80, 0.99, 1.00], ramp_t, t);
green = interp([0.0, 0.05, 0.22, 0.62, 1.00], ramp_t, t);
blue = interp([0.0, 0.45, 0.30, 0.10, 0.75], ramp_t, t);
lmin = -5.0;
peak = max(poly_psf);
lpsf = log10(max(poly_psf / peak, 10.0^lmin));
img = char(long(floor((lpsf - lmin) / (0.0 - lmin) * (nc - 1) + 0.5)));

window, 0, display="", hcp=outdir + "zoom_psf.ps", dpi=100, style="work.gs",
  legends=0;
get_style, landscape, systems, legends, clegends;
systems = systems([1, 1]);
systems.viewport(, 1) = [0.080, 0.360, 0.520, 0.800];
systems.viewport(, 2) = [0.480, 0.720, 0.520, 0.800];
systems.ticks.horiz.nMajor = 5.0;
systems.ticks.vert.nMajor = 5.0;
systems.ticks.horiz.textStyle.height = 0.0150;
systems.ticks.vert.textStyle.height = 0.0150;
set_style, landscape, systems, legends, clegends;
fma;
palette, char(255 * red + 0.5), char(255 * green + 0.5),
  char(255 * blue + 0.5);
colours = ["blue", "green", "red"];

/* The polychromatic PSF, axes in mas, the three dark rings drawn. */
plsys, 1;
h = 0.5 * pixel_scale / mas;
pli, img, theta(1) - h, theta(1) - h, theta(0) + h, theta(0) + h;
tc = span(0.0, 2.0 * pi, 121);
for (l = 1; l <= nl; ++l) {
  rr = rings(l) * pixel_scale / mas;
  plg, rr * sin(tc), rr * cos(tc), color=colours(l), type="dash", marks=0;
}
limits, theta(1) - h, theta(0) + h, theta(1) - h, theta(0) + h;
vp1 = viewport();
/* The profiles along x through the centre, over the polychromatic
   peak. */
plsys, 2;
logxy, 0, 1;
for (l = 1; l <= nl; ++l) {
  plg, max(psfs(kc:, kc, l) / nl / peak, 1e-9), theta(kc:), color=colours(l),
    marks=0;
}
plg, max(poly_psf(kc:, kc) / peak, 1e-9), theta(kc:), color="black", width=3,
  marks=0;
limits, 0.0, theta(0), 10.0^lmin, 1.5;
vp2 = viewport();

plsys, 0;
plt, "x (mas)", 0.5 * (vp1(1) + vp1(2)), vp1(3) - 0.038, justify="CT", height=12;
plt, "y (mas)", vp1(1) - 0.050, 0.5 * (vp1(3) + vp1(4)), orient=1,
  justify="CB", height=12;
plt, "x (mas)", 0.5 * (vp2(1) + vp2(2)), vp2(3) - 0.038, justify="CT", height=12;
plt, "PSF / polychromatic peak", vp2(1) - 0.058, 0.5 * (vp2(3) + vp2(4)),
  orient=1, justify="CB", height=12;
plt, "log10 PSF / peak, dark rings dashed", 0.5 * (vp1(1) + vp1(2)),
  vp1(4) + 0.018, justify="CB", height=12;
plt, "along x: each wavelength (1/3 of the flux) and the sum",
  0.5 * (vp2(1) + vp2(2)), vp2(4) + 0.018, justify="CB", height=12;
plt, swrite(format="Polychromatic PSF, D = %g m, %g mas pixels, by morv!_zoom at step = pixel!_scale D/!l",
            diam, pixel_scale / mas),
  0.5 * (vp1(1) + vp2(2)), vp1(4) + 0.050, justify="CB", height=14;
for (l = 1; l <= nl; ++l) {
  ly = vp2(3) - 0.080 - 0.020 * (l - 1);
  plg, [ly, ly], vp1(1) + [0.0, 0.03], color=colours(l), width=3, marks=0;
  plt, swrite(format="!l = %.1f !mm: step %.4f DFT bins per pixel, dark ring %.2f pixels (Airy %.2f)",
              lambda(l) * 1e6, steps(l), rings(l), airy1 / steps(l)),
    vp1(1) + 0.038, ly, justify="LH", height=11;
}
ly = vp2(3) - 0.080 - 0.020 * nl;
plg, [ly, ly], vp1(1) + [0.0, 0.03], color="black", width=3, marks=0;
plt, swrite(format="sum, equal flux: %.4f of the flux within the field", flux),
  vp1(1) + 0.038, ly, justify="LH", height=11;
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
write, format="polychromatic PSF and profiles drawn in %s\n", png_file;
