/* wisdom.i --
 *
 * Thorough planning once, saved as FFTW wisdom for later sessions.
 *
 * PLANNING=2 (FFTW's "patient" planner) times many algorithms on the first
 * transform in each direction and keeps the fastest: it costs seconds
 * once and pays off over many transforms of the same size.  What the
 * planner learnt is saved with morv_export_wisdom; the script
 * wisdom_reuse.i, run afterwards in a new Yorick session, loads it and
 * plans the same transforms at once.
 *
 * Run from the source tree, one session after the other:
 *   yorick -batch examples/launch.i BUILD_DIR examples/wisdom.i
 *   yorick -batch examples/launch.i BUILD_DIR examples/wisdom_reuse.i
 * With the package installed:
 *   yorick -batch examples/wisdom.i
 *   yorick -batch examples/wisdom_reuse.i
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

/* The shape used by both sessions: an image of 512 by 512 pixels. */
dims = [2, 512, 512];
/* output/ beside this script, by its absolute name: current_include()
   keeps a leading ~ as typed, which ghostscript and FFTW would not
   expand; cd() gives the expanded name. */
here = current_include();
cwd = get_cwd();
outdir = cd(strpart(here, 1:strfind("/", here, back=1)(2))) + "output/";
cd, cwd;
if (!open(outdir, "r", 1)) mkdir, outdir;
wisdom_file = outdir + "morv_wisdom.txt";

morv_forget_wisdom;                  /* start from an empty planner */
op = morv_new(real=1, planning=2, dims=dims);
random_seed, 0.17;
x = random(dims);

t0 = wall_time();
z = op(x);                           /* first forward call: plans */
t1 = wall_time();
y = op(z, 2);                        /* first backward call: plans */
t2 = wall_time();
z = op(x);                           /* plans made: transform only */
t3 = wall_time();

write, format="session 1, real %d x %d, planning=2:\n", dims(2), dims(3);
write, format="  first forward transform  (with planning) %8.3f s\n", t1 - t0;
write, format="  first backward transform (with planning) %8.3f s\n", t2 - t1;
write, format="  next forward transform                   %8.3f s\n", t3 - t2;

err = max(abs(y - x));
if (!(err < 1e-12)) error, "backward transform does not give the input back";

morv_export_wisdom, wisdom_file;
f = open(wisdom_file, "r", 1);
if (!f || !strlen(rdline(f))) error, "no wisdom was written";
close, f;
write, format="wisdom saved in %s\n", wisdom_file;
write, format="%s\n", "next: run wisdom_reuse.i in a new Yorick session";
