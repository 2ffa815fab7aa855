/* demo.i --
 *
 * Power spectrum of an image with a real operator.
 *
 * The image is a bright disk, three plane gratings of known frequencies
 * and faint Gaussian noise.  Its real-to-complex transform gives the half
 * spectrum
 * (first length NX/2+1): the disk makes an Airy pattern of rings around
 * the zero frequency, each grating one sharp peak.  The three strongest
 * peaks of the power spectrum
 * are found, their indices turned into signed frequencies with
 * morv_indgen, and compared with the frequencies that made the image.
 * The transform is checked against Yorick's own fft, then the log power
 * spectrum is drawn without any display and saved as a PNG file
 * (output/power_spectrum.png beside this script; needs ghostscript).
 *
 * Run from the source tree:
 *   yorick -batch examples/launch.i BUILD_DIR examples/demo.i
 * With the package installed:
 *   yorick -batch examples/demo.i
 * The script ends with an error when one of its checks fails.
 */

/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
if (is_void(morv_new)) include, (open(_ex_top + "morv_fftw3.i", "r", 1) ? _ex_top : "") + "morv_fftw3.i", 1;
require, "random.i";

/* Which build this is: two builds of the package tell apart here. */
cfg = morv_config();
write, format="morv_fftw3 %s, commit %s, %s, threads %s, MPI library %s\n",
  cfg.release, cfg.commit, cfg.fftw, (cfg.threads ? "yes" : "no"),
  (cfg.mpi ? "built" : "not built");

/* The image: NX by NY pixels, x (the first index) varying fastest. */
nx = 192;
ny = 96;
/* Gratings: cycles along x per NX pixels, along y per NY pixels, and
   amplitude.  The real transform keeps the frequencies kx >= 0, so the
   gratings are given with kx > 0 and ky of either sign. */
grating_kx = [ 7, 23, 51];
grating_ky = [ 5, -14, 30];
grating_amp = [1.0, 0.6, 0.3];
disk_radius = 10.0;                /* pixels */
noise_rms = 0.05;

random_seed, 0.31;
x = double(indgen(0:nx-1));        /* pixel coordinates from 0 */
y = double(indgen(0:ny-1))(-,);
r2 = (x - nx/2)^2 + (y - ny/2)^2;
img = double(r2 <= disk_radius^2) + noise_rms * random_n(nx, ny);
for (g = 1; g <= numberof(grating_amp); ++g) {
  img += grating_amp(g) * cos(2*pi*(grating_kx(g)*x/nx + grating_ky(g)*y/ny)
                              + 0.7*g);
}

/* The transform: one real operator, bound to the image's dimensions. */
op = morv_new(real=1);
z = op(img);                         /* complex, dimsof(z) is [2, nx/2+1, ny] */
power = double(z * conj(z));

write, format="image %d x %d, half spectrum %d x %d (%s, package %s)\n",
  nx, ny, dimsof(z)(2), dimsof(z)(3), morv_implementation(), morv_version();

/* Signed frequency of every element of the half spectrum. */
fx = morv_indgen(nx, 1);             /* 0 .. nx/2 along the first dimension */
fy = morv_indgen(ny);                /* 0 .. ny/2, then -(ny/2-1) .. -1 */

/* The three strongest peaks, the zero frequency (the disk's mean) left
   out: the gratings' peaks stand far above the disk's rings. */
p = power;
p(1, 1) = 0.0;
ng = numberof(grating_amp);
order = sort(-p(*))(1:ng);
nh = dimsof(z)(2);
ix = (order - 1) % nh + 1;
iy = (order - 1) / nh + 1;
found_kx = fx(ix);
found_ky = fy(iy);
found_amp = 2.0 * abs(z(order)) / numberof(img);

write, format="%s\n", "strongest peaks:   kx    ky   amplitude";
for (k = 1; k <= ng; ++k) {
  write, format="                 %4d  %4d   %.3f\n",
    found_kx(k), found_ky(k), found_amp(k);
}

/* Each peak must be one of the gratings, with its amplitude. */
for (k = 1; k <= ng; ++k) {
  g = where(grating_kx == found_kx(k) & grating_ky == found_ky(k));
  if (numberof(g) != 1) {
    error, swrite(format="peak at (%d, %d) is no grating of the image",
                  found_kx(k), found_ky(k));
  }
  if (abs(found_amp(k) - grating_amp(g(1))) > 0.05) {
    error, swrite(format="peak at (%d, %d) has amplitude %g, expected %g",
                  found_kx(k), found_ky(k), found_amp(k), grating_amp(g(1)));
  }
}
write, format="%s\n", "the peaks are the gratings' frequencies and amplitudes";

/* Yorick's fft(x, 1) is the same forward transform over the full
   spectrum; the real operator gives its first nx/2+1 rows. */
zref = fft(img, 1)(1:nh, );
err = max(abs(z - zref)) / max(abs(zref));
write, format="largest difference from Yorick's fft: %.2e (relative)\n", err;
if (err > 1e-12) error, "the transform differs from Yorick's fft";

/* Backward transform scaled by 1/N (job 2) gives the image back. */
back = op(z, 2);
err = max(abs(back - img));
write, format="largest difference of op(op(img), 2) from img: %.2e\n", err;
if (err > 1e-12) error, "the scaled backward transform does not give the image";

/* output/ beside this script, by its absolute name: current_include()
   keeps a leading ~ as typed, which ghostscript and FFTW would not
   expand; cd() gives the expanded name. */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
if (!open(outdir, "r", 1)) mkdir, outdir;
png_file = outdir + "power_spectrum.png";
if (open(png_file, "r", 1)) remove, png_file;

/* The picture: log power, ky sorted into rising order for display. */
oy = sort(fy);
logp = log10(max(power(, oy), 1e-3));
cmin = median(logp(*));              /* the noise floor shows dark */
cmax = max(logp);
/* No display: the window only feeds the hardcopy from which png makes
   the picture (display="" needs a hardcopy file name to draw at all). */
window, 0, display="", hcp=outdir + "power_spectrum.ps", dpi=100,
  style="work.gs", legends=0;
fma;
palette, "heat.gp";
pli, logp, fx(1) - 0.5, fy(oy(1)) - 0.5, fx(0) + 0.5, fy(oy(0)) + 0.5,
  cmin=cmin, cmax=cmax;
t = span(0, 2*pi, 41);
for (k = 1; k <= ng; ++k) {           /* a circle around each peak found */
  plg, found_ky(k) + 3*sin(t), found_kx(k) + 3*cos(t), color="cyan",
    width=3, marks=0;
}
pltitle, swrite(format="log10 power spectrum of a %dx%d image", nx, ny);
xytitles, swrite(format="kx (cycles per width, %d px)", nx),
  swrite(format="ky (cycles per height, %d px)", ny);

/* The colour bar, in normalised device coordinates to the right of the
   plot, with its log10 power scale. */
vp = viewport();
plsys, 0;
bx = vp(2) + [0.015, 0.035];
pli, span(cmin, cmax, 200)(-, ), bx(1), vp(3), bx(2), vp(4), cmin=cmin, cmax=cmax;
plg, vp([3, 3, 4, 4, 3]), bx([1, 2, 2, 1, 1]), marks=0;
for (v = ceil(cmin); v <= cmax; v += 1) {
  yv = vp(3) + (v - cmin) / (cmax - cmin) * (vp(4) - vp(3));
  plg, [yv, yv], [bx(2), bx(2) + 0.006], marks=0;
  plt, swrite(format="%g", v), bx(2) + 0.009, yv, justify="LH", height=12;
}
plt, "log10 power", bx(2) + 0.03, 0.5 * (vp(3) + vp(4)), orient=1,
  justify="CH", height=14;
/* What the marks and the rings' shape mean, under the axis title. */
xc = 0.5 * (vp(1) + vp(2));
notes = [swrite(format="cyan circles: the %d strongest peaks found, the %d gratings", ng, ng),
         swrite(format="the rings around zero frequency are elliptical: kx counts cycles per image width (%d px),", nx),
         swrite(format="ky per image height (%d px), so a ring of one frequency is %g times as wide in kx as in ky", ny, double(nx)/ny)];
for (k = 1; k <= numberof(notes); ++k) {
  plt, notes(k), xc, vp(3) - 0.062 - 0.017 * k, justify="CT", height=11;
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
write, format="power spectrum drawn in %s\n", png_file;
