/* poisson.i --
 *
 * Poisson equation on a square with a cosine operator.
 *
 * Solves -Laplacian(u) = f on the unit square, an N by N grid of cells
 * of side H with the values at the cell centres, under homogeneous
 * Neumann boundaries (no flux through the walls).  The 5-point discrete
 * Laplacian with mirrored ghost cells (u(0) = u(1), u(N+1) = u(N) along
 * each dimension) is diagonal in the DCT-II basis: mode k of a dimension
 * has the eigenvalue (2 cos(pi k/N) - 2)/H^2, and the 2-D eigenvalue is
 * the sum over both dimensions.  One operator morv_new(r2r="dct2")
 * makes the forward transform of f; the spectrum is divided by the
 * eigenvalues and job 2 (dct3, scaled by 1/N) brings it back.  Neumann
 * boundaries need a source of zero mean, so its mean is removed, and
 * leave u defined up to a constant: the zero mode is set to zero, which
 * gives u zero mean.
 *
 * The solution is checked by applying the 5-point Laplacian to it
 * directly, with finite differences on the mirrored grid, and comparing
 * with f.  It is then drawn without any display and saved as a PNG
 * file (output/poisson.png beside this script; needs ghostscript).
 *
 * Run from the source tree:
 *   yorick -batch examples/launch.i BUILD_DIR examples/poisson.i
 * With the package installed:
 *   yorick -batch examples/poisson.i
 * The script ends with an error when one of its checks fails.
 */

/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
if (is_void(morv_new)) include, (open(_ex_top + "morv_fftw3.i", "r", 1) ? _ex_top : "") + "morv_fftw3.i", 1;

func neumann_laplacian(u, h)
/* DOCUMENT lap = neumann_laplacian(u, h)
     returns the 5-point discrete Laplacian of the 2-D array U, values at
     the centres of square cells of side H, with homogeneous Neumann
     boundaries: each edge row and column is mirrored into a ghost cell.
 */
{
  n1 = dimsof(u)(2);
  n2 = dimsof(u)(3);
  g = array(0.0, n1 + 2, n2 + 2);
  g(2:-1, 2:-1) = u;
  g(1, 2:-1) = u(1, );               /* ghost cells: mirror images */
  g(0, 2:-1) = u(0, );
  g(2:-1, 1) = u(, 1);
  g(2:-1, 0) = u(, 0);
  return (g(1:-2, 2:-1) + g(3:0, 2:-1) + g(2:-1, 1:-2) + g(2:-1, 3:0)
          - 4.0 * u) / h^2;
}

/* The grid: N by N cells on the unit square, x (the first index)
   varying fastest. */
n = 128;
h = 1.0 / n;
x = (indgen(n) - 0.5) * h;           /* cell centres */
y = x(-, );

/* The source: Gaussian blobs of both signs, centre, width and weight. */
blob_x = [0.30, 0.70, 0.68, 0.22];
blob_y = [0.32, 0.62, 0.22, 0.78];
blob_w = [0.07, 0.09, 0.04, 0.05];
blob_a = [1.0, -0.8, 1.5, -1.2] * 1e3;
f = array(0.0, n, n);
for (b = 1; b <= numberof(blob_a); ++b) {
  f += blob_a(b) * exp(-((x - blob_x(b))^2 + (y - blob_y(b))^2)
                       / (2.0 * blob_w(b)^2));
}
f_mean = avg(f);
f -= f_mean;                         /* Neumann boundaries: zero net source */

/* Eigenvalues of -Laplacian in the DCT-II basis, mode (k1, k2). */
k = indgen(0:n-1);
lam1 = (2.0 - 2.0 * cos(pi * k / n)) / h^2;
lam = lam1 + lam1(-, );

/* The solve: forward dct2, divide, scaled dct3 back.  The zero mode
   (lam = 0) is the free constant; setting it to zero gives u zero mean. */
op = morv_new(r2r="dct2", dims=[2, n, n]);
uh = op(f);
lam(1, 1) = 1.0;                     /* no division by zero ... */
uh /= lam;
uh(1, 1) = 0.0;                      /* ... and the constant removed */
u = op(uh, 2);

write, format="grid %d x %d, h = 1/%d, %d source blobs (%s, package %s)\n",
  n, n, n, numberof(blob_a), morv_implementation(), morv_version();
write, format="source mean removed: %.4g; solution range [%.4g, %.4g]\n",
  f_mean, min(u), max(u);

/* Check: the 5-point Laplacian, applied directly, gives the source back. */
res = -neumann_laplacian(u, h) - f;
err = max(abs(res)) / max(abs(f));
write, format="max |-Laplacian(u) - f| / max |f|: %.2e\n", err;
if (!(err <= 1e-10)) error, "the solution does not satisfy the discrete equation";

/* Check: the solution has zero mean. */
merr = abs(avg(u)) / max(abs(u));
write, format="|mean(u)| / max |u|: %.2e\n", merr;
if (!(merr <= 1e-12)) error, "the solution does not have zero mean";
write, format="%s\n", "u solves the discrete Poisson equation and has zero mean";

/* output/ beside this script, by its absolute name: current_include()
   keeps a leading ~ as typed, which ghostscript would not expand; cd()
   gives the expanded name. */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
if (!open(outdir, "r", 1)) mkdir, outdir;
png_file = outdir + "poisson.png";
if (open(png_file, "r", 1)) remove, png_file;

/* A diverging palette, blue for negative u through white to red, and a
   colour range symmetric about zero so that white is u = 0. */
t = span(0.0, 1.0, 100);
red = char(255 * _(1.0 - 0.85 * t(::-1), 0.0 * t + 1.0));
green = char(255 * _(1.0 - 0.85 * t(::-1), 1.0 - 0.85 * t));
blue = char(255 * _(0.0 * t + 1.0, 1.0 - 0.85 * t));
umax = max(abs(u));
cmin = -umax;
cmax = umax;

/* No display: the window only feeds the hardcopy from which png makes
   the picture (display="" needs a hardcopy file name to draw at all). */
window, 0, display="", hcp=outdir + "poisson.ps", dpi=100,
  style="work.gs", legends=0;
fma;
palette, red, green, blue;
pli, u, 0.0, 0.0, 1.0, 1.0, cmin=cmin, cmax=cmax;
/* Contours of u at even steps, the negative ones dashed, u = 0 thick. */
xx = x + 0.0 * y;
yy = y + 0.0 * x;
s0 = umax / 8.0;                     /* the step: 1, 2 or 5 times 10^p */
p = 10.0^floor(log10(s0));
step = p * (s0 <= p ? 1.0 : (s0 <= 2.0 * p ? 2.0 : (s0 <= 5.0 * p ? 5.0 : 10.0)));
nl = long(floor(umax / step));
levs = step * indgen(-nl:nl);
plc, u, yy, xx, levs=levs(where(levs > 0.5 * step)), color="black", marks=0;
plc, u, yy, xx, levs=levs(where(levs < -0.5 * step)), color="black",
  type="dash", marks=0;
plc, u, yy, xx, levs=[0.0], color="black", width=4, marks=0;
/* The blobs' centres, marked with the sign of their source. */
for (b = 1; b <= numberof(blob_a); ++b) {
  plt, (blob_a(b) > 0 ? "+" : "-"), blob_x(b), blob_y(b), tosys=1,
    justify="CH", height=18, font="helveticaB";
}
limits, 0.0, 1.0, 0.0, 1.0;
pltitle, swrite(format="Neumann Poisson solution, %dx%d cells", n, n);
xytitles, "x", "y";

/* The colour bar, in normalised device coordinates to the right of the
   plot, with the scale of u. */
vp = viewport();
plsys, 0;
bx = vp(2) + [0.015, 0.035];
pli, span(cmin, cmax, 200)(-, ), bx(1), vp(3), bx(2), vp(4), cmin=cmin,
  cmax=cmax;
plg, vp([3, 3, 4, 4, 3]), bx([1, 2, 2, 1, 1]), marks=0;
for (v = -(nl / 2) * 2; v <= nl; v += 2) {   /* every other contour */
  yv = vp(3) + (v * step - cmin) / (cmax - cmin) * (vp(4) - vp(3));
  plg, [yv, yv], [bx(2), bx(2) + 0.006], marks=0;
  plt, swrite(format="%g", v * step), bx(2) + 0.009, yv, justify="LH",
    height=12;
}
plt, "u", bx(2) + 0.05, 0.5 * (vp(3) + vp(4)), justify="CH", height=14;
/* What the marks mean, under the axis title. */
xc = 0.5 * (vp(1) + vp(2));
notes = ["u solves -Laplacian(u) = f; + and -: centres of the positive and negative sources f",
         swrite(format="contours every %g, negative dashed, u = 0 thick; u has zero mean", step)];
for (i = 1; i <= numberof(notes); ++i) {
  plt, notes(i), xc, vp(3) - 0.062 - 0.017 * i, justify="CT", height=11;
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
write, format="solution drawn in %s\n", png_file;
