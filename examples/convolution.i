/* convolution.i --
 *
 * Blur of an image by a convolver, and its restoration by Wiener
 * deconvolution in the Fourier domain.
 *
 * A 256 by 256 test image (block letters, bar groups of three widths,
 * disks, a ring, a star field and a smooth elliptical blob) is blurred
 * by a known point-spread function: defocus, a uniform disk of radius
 * 5 pixels sampled on 15 by 15 pixels, of sum 1.  The blur is made by
 * morv_convolver in mode "circular": the image is periodic, as the
 * discrete Fourier transform sees it, so the blur is exactly a product
 * of spectra and the Wiener filter inverts the very model that made
 * the data.  Mode "same" takes zeros outside the image instead; on an
 * image with content at its borders a Fourier-domain restoration would
 * ring along them.  Here the objects keep clear of the borders, so
 * both modes give the same blur, which is checked too.  A little
 * Gaussian noise is added.
 *
 * The restoration uses one real operator, morv_new(real=1): the
 * transfer function H is the transform of the kernel placed with its
 * centre at the origin (element 1, 1, the kernel wrapped around), and
 * the restored spectrum is conj(H) Y / (|H|^2 + 1/SNR), Y the spectrum
 * of the observed (blurred, noisy) image.  The disk's H has zeros;
 * 1/SNR keeps the filter finite there and stops it from amplifying the
 * noise where |H| is small.  Its value is found from the data and the
 * noise level by the discrepancy principle (see below).
 *
 * Checks: the convolver's blur equals the circular convolution summed
 * directly in Yorick (one shifted copy of the image per kernel
 * element), and so does the product of spectra by H, which places H
 * as the convolver centres its kernel; a convolver in mode "same"
 * gives Yorick's convoln, and here the circular blur; the restored
 * image has an RMS error from the original less than 0.6 times that of
 * the blurred one.
 * The original, blurred and restored images are then drawn side by
 * side without any display and saved as a PNG file
 * (output/convolution.png beside this script; needs ghostscript).
 *
 * Run from the source tree:
 *   yorick -batch examples/launch.i BUILD_DIR examples/convolution.i
 * With the package installed:
 *   yorick -batch examples/convolution.i
 * The script ends with an error when one of its checks fails.
 */

/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
if (is_void(morv_new)) include, (open(_ex_top + "morv_fftw3.i", "r", 1) ? _ex_top : "") + "morv_fftw3.i", 1;
require, "random.i";

func direct_circular(a, k)
/* DOCUMENT c = direct_circular(a, k)
     returns the circular convolution of the 2-D array A with the kernel
     K of odd lengths, centred on K's middle element, by direct
     summation: c(i, j) = sum over (p, q) of
       k(p, q) * a(i - p + cp, j - q + cq), indices of A modulo its
     lengths, (cp, cq) the centre of K.
 */
{
  nk = dimsof(k);
  cp = (nk(2) + 1) / 2;
  cq = (nk(3) + 1) / 2;
  c = array(0.0, dimsof(a));
  for (q = 1; q <= nk(3); ++q) {
    for (p = 1; p <= nk(2); ++p) {
      c += k(p, q) * roll(a, [p - cp, q - cq]);  /* roll: a(i - shift) */
    }
  }
  return c;
}

/* The test image, N by N pixels, x (the first index) varying fastest
   and y upward as pli draws it; values from 0 to about 1.  Every object
   stays clear of the borders by more than the kernel's radius, so that
   nothing wraps around. */
n = 256;
x = double(indgen(n));
y = double(indgen(n))(-, );
img = array(0.0, n, n);
/* Block letters "FFT", 48 pixels high, strokes 8 pixels wide. */
for (i = 0; i < 2; ++i) {
  x0 = 24 + 44 * i;
  img(x0:x0+7, 180:227) = 0.8;         /* stem */
  img(x0:x0+31, 220:227) = 0.8;        /* top bar */
  img(x0:x0+23, 201:208) = 0.8;        /* middle bar */
}
img(112:151, 220:227) = 0.8;
img(128:135, 180:227) = 0.8;
/* Three groups of three bars, 2, 3 and 5 pixels wide and as far apart:
   the defocus wipes out the narrow ones. */
bar_w = [2, 3, 5];
bar_x = [168, 188, 210];
for (g = 1; g <= 3; ++g) {
  for (b = 0; b < 3; ++b) {
    x0 = bar_x(g) + 2 * b * bar_w(g);
    img(x0:x0+bar_w(g)-1, 180:227) = 1.0;
  }
}
/* A ring around a disk, and three disks of radii 8, 4 and 2 pixels. */
r = sqrt((x - 64)^2 + (y - 72)^2);
img += 0.5 * ((r >= 20) & (r <= 28)) + (r <= 8);
disk_x = [150, 190, 220];
disk_r = [8, 4, 2];
for (k = 1; k <= 3; ++k) img += ((x - disk_x(k))^2 + (y - 60)^2 <= disk_r(k)^2);
/* A smooth elliptical blob and 25 stars, small Gaussian spots. */
img += 0.4 * exp(-0.5 * (((x - 140) / 14.0)^2 + ((y - 130) / 7.0)^2));
random_seed, 0.4;
nstars = 25;
star_x = 16 + long(224 * random(nstars));
star_y = 112 + long(40 * random(nstars));
star_a = 0.6 + 0.4 * random(nstars);
for (k = 1; k <= nstars; ++k) {
  img += star_a(k) * exp(-0.5 * ((x - star_x(k))^2 + (y - star_y(k))^2));
}

/* The point-spread function: a uniform disk of radius 5 pixels,
   each pixel weighted by the fraction of its 8 by 8 subpixels that
   fall inside, then normalised to sum 1 (the blur keeps the flux). */
psf_n = 15;
psf_radius = 5.0;
u = double(indgen(psf_n) - (psf_n + 1) / 2);
sub = (indgen(8) - 4.5) / 8.0;
psf = array(0.0, psf_n, psf_n);
for (a = 1; a <= 8; ++a) {
  for (b = 1; b <= 8; ++b) {
    psf += ((u + sub(a))^2 + (u(-, ) + sub(b))^2 <= psf_radius^2);
  }
}
psf /= sum(psf);

/* The blur: a convolver that keeps the kernel's spectrum. */
cv = morv_convolver(psf, dimsof(img), mode="circular");
blurred = cv(img);
noise_rms = 0.003;
observed = blurred + noise_rms * random_n(n, n);

write, format="image %d x %d, defocus kernel %d x %d (disk of radius %g px), noise rms %g\n",
  n, n, psf_n, psf_n, psf_radius, noise_rms;

/* Check the blur against the direct circular sum. */
direct = direct_circular(img, psf);
if (structof(blurred) != double || anyof(dimsof(blurred) != dimsof(img))) {
  error, "the circular blur of a real image is not a double image of its shape";
}
err = max(abs(blurred - direct)) / max(abs(direct));
write, format="convolver blur vs direct circular sum: max difference %.2e (relative)\n", err;
if (!(err <= 1e-12)) error, "the convolver's blur differs from the direct sum";

/* Mode "same", against Yorick's own convoln, and against the circular
   blur: nothing comes near enough to the borders to wrap around. */
same = morv_convolver(psf, dimsof(img), mode="same")(img);
ref = convoln(img, psf);
err = max(abs(same - ref)) / max(abs(ref));
write, format="mode \"same\" vs Yorick's convoln: max difference %.2e (relative)\n", err;
if (!(err <= 1e-12)) error, "the convolver in mode \"same\" differs from convoln";
err = max(abs(same - direct)) / max(abs(direct));
write, format="mode \"same\" vs the direct circular sum: max difference %.2e (relative)\n", err;
if (!(err <= 1e-12)) error, "an object is too close to the borders: the modes differ";

/* The transfer function: the kernel in an N by N array, its centre
   element moved to (1, 1), the rest wrapped to the far ends. */
op = morv_new(real=1, dims=dimsof(img));
c = (psf_n + 1) / 2;
h = array(0.0, n, n);
h(1:psf_n, 1:psf_n) = psf;
h = roll(h, [1 - c, 1 - c]);
hf = op(h);                          /* half spectrum, n/2+1 by n */
err = max(abs(op(hf * op(img), 2) - direct)) / max(abs(direct));
write, format="blur as H times the spectrum vs direct sum: max difference %.2e (relative)\n", err;
if (!(err <= 1e-12)) error, "the transfer function does not reproduce the blur";

/* Wiener restoration.  1/SNR is chosen from the data and the known
   noise level alone (the discrepancy principle): the largest value for
   which the restored image, blurred again, stays within the noise of
   the observed one, i.e. the residual has the noise's RMS.  A larger
   1/SNR blurs more, a smaller one fits the noise.  The residual grows
   with 1/SNR, so bisection on its logarithm finds the value. */
yf = op(observed);
func wiener(inv_snr) { return conj(hf) * yf / (abs(hf)^2 + inv_snr); }
func residual_rms(inv_snr) {
  return sqrt(avg((observed - op(hf * wiener(inv_snr), 2))^2));
}
lo = 1e-8;
hi = 1.0;
if (!(residual_rms(lo) < noise_rms && residual_rms(hi) > noise_rms)) {
  error, "the noise level is outside the residuals' range";
}
for (i = 1; i <= 40; ++i) {
  mid = sqrt(lo * hi);
  if (residual_rms(mid) < noise_rms) lo = mid;
  else hi = mid;
}
inv_snr = sqrt(lo * hi);
restored = op(wiener(inv_snr), 2);

rms_blurred = sqrt(avg((observed - img)^2));
rms_restored = sqrt(avg((restored - img)^2));
ratio = rms_restored / rms_blurred;
write, format="1/SNR = %.3e (residual rms %.5f, noise rms %g); smallest |H| %.1e\n",
  inv_snr, residual_rms(inv_snr), noise_rms, min(abs(hf));
write, format="RMS error from the original: blurred %.4f, restored %.4f, ratio %.3f\n",
  rms_blurred, rms_restored, ratio;
if (!(ratio < 0.6)) {
  error, "the restoration is not much closer to the original than the blurred image";
}
write, format="%s\n", "the restored image is much closer to the original than the blurred one";

/* output/ beside this script, by its absolute name: current_include()
   keeps a leading ~ as typed, which ghostscript would not expand; cd()
   gives the expanded name. */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
if (!open(outdir, "r", 1)) mkdir, outdir;
png_file = outdir + "convolution.png";
if (open(png_file, "r", 1)) remove, png_file;

/* The picture: three panels in normalised device coordinates, one
   grey scale from 0 to 1 for all (the restoration's ringing beyond it
   is clipped).  A panel is 2.56 inches wide, so that at 100 dpi each
   image pixel is one pixel of the PNG. */
cmin = 0.0;
cmax = 1.0;
pw = 2.56 * 72 * 0.0013;             /* NDC: 0.0013 per point */
gap = 0.025;
px = 0.02 + (pw + gap) * indgen(0:2);
py = 0.58;
panels = [&img, &observed, &restored];
titles = ["original",
          swrite(format="blurred: defocus r = %g px, noise %g", psf_radius, noise_rms),
          "Wiener restoration"];
errs = [swrite(format="%dx%d test image", n, n),
        swrite(format="RMS error %.4f", rms_blurred),
        swrite(format="RMS error %.4f, %.2f of the blurred", rms_restored, ratio)];
/* No display: the window only feeds the hardcopy from which png makes
   the picture (display="" needs a hardcopy file name to draw at all). */
window, 0, display="", hcp=outdir + "convolution.ps", dpi=100,
  style="nobox.gs", legends=0;
fma;
palette, "gray.gp";
plsys, 0;
for (k = 1; k <= 3; ++k) {
  pli, *panels(k), px(k), py, px(k) + pw, py + pw, cmin=cmin, cmax=cmax;
  plg, py + [0, 0, pw, pw, 0], px(k) + [0, pw, pw, 0, 0], marks=0;
  plt, titles(k), px(k) + 0.5 * pw, py + pw + 0.008, justify="CB", height=12;
  plt, errs(k), px(k) + 0.5 * pw, py - 0.008, justify="CT", height=11;
}
xc = px(2) + 0.5 * pw;
plt, "Blur by a circular convolver, restoration by a Wiener filter",
  xc, py + pw + 0.04, justify="CB", height=16;

/* The colour bar, under the middle panel. */
by = py - 0.055 + [0.0, 0.014];
bx = px(2) + [0.0, pw];
pli, span(cmin, cmax, 200)(, -), bx(1), by(1), bx(2), by(2), cmin=cmin, cmax=cmax;
plg, by([1, 1, 2, 2, 1]), bx([1, 2, 2, 1, 1]), marks=0;
for (v = 0; v <= 5; ++v) {
  xv = bx(1) + v / 5.0 * pw;
  plg, by(1) - [0.0, 0.005], [xv, xv], marks=0;
  plt, swrite(format="%.1f", cmin + v / 5.0 * (cmax - cmin)), xv, by(1) - 0.008,
    justify="CT", height=10;
}
notes = [swrite(format="kernel: uniform disk of radius %g px on %dx%d pixels, sum 1; mode \"circular\" (periodic image)",
                psf_radius, psf_n, psf_n),
         swrite(format="restored spectrum: conj(H) Y / (|H|^2^ + 1/SNR), 1/SNR = %.2e from the noise level; values outside 0..1 clipped", inv_snr)];
for (k = 1; k <= numberof(notes); ++k) {
  plt, notes(k), xc, by(1) - 0.03 - 0.017 * k, justify="CT", height=11;
}
plsys, 1;
png, png_file, dpi=100;

/* The PNG must exist and start with the PNG signature. */
f = open(png_file, "rb", 1);
if (!f) error, "no PNG was written (is ghostscript installed?)";
magic = array(char, 8);
_read, f, 0, magic;
close, f;
if (anyof(magic != char([137, 80, 78, 71, 13, 10, 26, 10]))) {
  error, "the picture is not a PNG file";
}
write, format="original, blurred and restored images drawn in %s\n", png_file;
