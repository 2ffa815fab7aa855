/* wisdom_reuse.i --
 *
 * Second session of the wisdom example: loads the wisdom that wisdom.i
 * saved, and makes the same PLANNING=2 plans without measuring again.
 * Run it after wisdom.i, in a new Yorick session (see wisdom.i).
 * The timings are for information: they depend on the machine.  The
 * script ends with an error when one of its checks fails.
 */

/* The package: the source tree's startup file when this file sits in its
   examples/, else the installed one, found on Yorick's include path. */
_ex_top = strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) + "../";
if (is_void(morv_new)) include, (open(_ex_top + "morv_fftw3.i", "r", 1) ? _ex_top : "") + "morv_fftw3.i", 1;

func wall_time(void)
/* DOCUMENT t = wall_time()
     returns the wall-clock time in seconds since Yorick started.
 */
{
  t = array(0.0, 3);
  timer, t;
  return t(3);
}

dims = [2, 512, 512];
/* output/ beside this script, where wisdom.i left its file (see there). */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
wisdom_file = outdir + "morv_wisdom.txt";
if (!open(wisdom_file, "r", 1)) {
  error, "no wisdom file " + wisdom_file + ": run wisdom.i first";
}

t0 = wall_time();
morv_import_wisdom, wisdom_file;     /* raises an error if it fails */
t1 = wall_time();

op = morv_new(real=1, planning=2, dims=dims);
random_seed, 0.17;
x = random(dims);

t2 = wall_time();
z = op(x);                           /* plans from the wisdom */
t3 = wall_time();
y = op(z, 2);
t4 = wall_time();

write, format="session 2, real %d x %d, planning=2, wisdom loaded:\n",
  dims(2), dims(3);
write, format="  loading the wisdom                             %8.3f s\n", t1 - t0;
write, format="  first forward transform  (planned from wisdom) %8.3f s\n", t3 - t2;
write, format="  first backward transform (planned from wisdom) %8.3f s\n", t4 - t3;

/* The plans made from wisdom compute the same transforms: check them
   against Yorick's own fft and the round trip. */
zref = fft(x, 1)(1:dims(2)/2+1, );
err = max(abs(z - zref)) / max(abs(zref));
write, format="  largest difference from Yorick's fft: %.2e (relative)\n", err;
if (!(err < 1e-12)) error, "the transform differs from Yorick's fft";
err = max(abs(y - x));
if (!(err < 1e-12)) error, "backward transform does not give the input back";
write, format="%s\n", "the transforms planned from wisdom are correct";
