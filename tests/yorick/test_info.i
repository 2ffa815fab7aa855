/* Information builtins and the package tables seen from Yorick. */

t_same, morv_version(), "0.0.x", "morv_version()";
t_same, morv_implementation(), "fftw3", "morv_implementation()";
t_same, morv_threads(), int(t_threaded_build),
  "morv_threads() is an int, 1 in a build with FFTW threads, else 0";
t_same, morv_version(1, 2, 3), "0.0.x", "morv_version ignores arguments";
t_noerror, "morv_version; morv_implementation, 1; morv_threads, [], 2;";

/* morv_config: the release as CMake's project version gives it, in the
   series morv_version names; threads as morv_threads says, the MPI
   library as CMake configured it, the library file as the build
   directory's, FFTW's version as its wisdom names it, and the commit as
   git describes the source tree (when git is there). */
cfg = morv_config();
t_same, cfg.release, t_release, "morv_config().release is CMake's project version";
t_same, strpart(cfg.release, 1:strfind(".", cfg.release, back=1)(1)) + ".x",
  morv_version(), "morv_version() names the release's series";
t_same, cfg.library, t_build_dir + "morv_fftw3.so",
  "morv_config().library is the file loaded from the build directory";
t_same, cfg.threads, morv_threads(), "morv_config().threads";
t_same, cfg.mpi, int(t_mpi_build), "morv_config().mpi";
wh = strtok(strpart(morv_export_wisdom(), 2:), " ")(1);   /* "fftw-3.3.10" */
t_ok, strpart(cfg.fftw, 1:strlen(wh)) == wh,
  "morv_config().fftw starts with the version FFTW's wisdom names: " + cfg.fftw;
t_ok, strpart(cfg.fftw, strlen(wh) + 1:) == (cfg.simd == "" ? "" :
                                                "-" + streplace(cfg.simd,
                                                  strfind(" ", cfg.simd, n=20), "-")),
  "morv_config().simd lists the words after the version: " + cfg.simd;
f = popen("git -C " + t_source_dir + " rev-parse --git-dir 2>/dev/null", 0);
g = rdline(f);
close, f;
if (g != "" && !is_void(g)) {
  /* The build may predate the last commit: the hash it names must be a
     commit of this repository. */
  h = strpart(cfg.commit, 1:12);
  f = popen("git -C " + t_source_dir + " cat-file -t " + h + " 2>/dev/null", 0);
  kind = rdline(f);
  close, f;
  t_ok, kind == "commit", "morv_config().commit " + cfg.commit +
    " is a commit of the source tree";
} else {
  write, "note: no git here; morv_config().commit not compared";
}

/* morv_info: what an operator is, in two lines.  Each case: the code
   making OP, then words the lines must hold, worked out by hand from the
   arguments (the halved length n/2+1, the kinds, the counts). */
info_cases = [
  ["op = morv_new()", "morv operator: complex", "dims not bound yet",
   "along every dimension", "nevals 0"],
  ["op = morv_new(dims=[2,4,4]); y = op(random(4,4)); y = op(y, 2)",
   "morv operator: complex", "dims [2,4,4]", "center 0, align 0", "nevals 2"],
  ["op = morv_new(dims=[2,8,6], real=1, along=2, planning=1, center=1)",
   "real-to-complex", "rdims [2,8,6], zdims [2,8,4]", "along [2], center 1",
   "planning 1 (measure)"],
  ["op = morv_new(dims=[2,8,6], r2r=[\"dct2\",\"dst1\"], nthreads=2, timelimit=5)",
   "real-to-real dct2 dst1", "dims [2,8,6]", "nthreads 2, timelimit 5 s",
   "planning 0 (estimate)"],
  ["op = morv_new(align=1, planning=2)", "align 1", "planning 2 (patient)",
   "timelimit none", "plan_time 0 s"],
  ["op = morv_convolver([1.,2.], [1,5], mode=\"same\"); y = op(random(5))",
   "morv convolver: convolution, mode \"same\", real kernel",
   "dims [1,5], kdims [1,2]", "odims [1,5]", "nevals 1"],
  ["op = morv_convolver([1i,2.], [1,5], correlate=1)", "correlation",
   "complex kernel", "odims [1,6]", "planning 0"],
  ["op = morv_new(dims=[2,16,16], size=[2,64,64], window=[2,8,8])",
   "dims [2,16,16]", "size [2,64,64]", "window [2,8,8]", "nevals 0"],
  ["op = morv_zoom([2,16,16], [2,8,8], step=0.37, method=\"czt\")",
   "morv zoom operator: dims [2,16,16] to [2,8,8]", "step [0.37,0.37]",
   "method czt czt", "nevals 0"],
  ["op = morv_nufft(1, [1,32], x=[-1.0,0.5,3.0], tol=1e-9); y = op([1.0,2,3])",
   "morv nufft operator: type 1", "dims [1,32], 3 points", "tol 1e-09",
   "nevals 1"]];
func info_check(c)
{
  include, [c(1)], 1;
  s = morv_info(op);
  t_same, numberof(s), 2, "morv_info gives two lines: " + c(1);
  line = s(1) + "\n" + s(2);
  for (i = 2; i <= numberof(c); ++i) {
    t_ok, strmatch(line, c(i)), "morv_info after " + c(1) + " names " +
      c(i) + ": " + line;
  }
}
for (k = 1; k <= dimsof(info_cases)(3); ++k) info_check, info_cases(, k);
t_error, "morv_info, 3", "morv_info: expecting an operator of morv_new, morv_convolver, morv_mpi_new, morv_zoom or morv_nufft, got long",
  "morv_info refuses what is no operator";

/* The subroutine forms print: morv_info its two lines, morv_config one
   line per field. */
info_script = "/tmp/morv_info_child." + swrite(format="%d", long(random()*1e9)) + ".i";
f = open(info_script, "w");
write, f, format="%s\n", ["plug_dir, _(\"" + t_build_dir + "\", plug_dir());",
  "include, \"" + t_source_dir + "morv_fftw3.i\", 1;",
  "op = morv_new(dims=[1,8], real=1);", "morv_info, op;", "morv_config;"];
close, f;
f = popen("yorick -batch " + info_script + " 2>&1", 0);
out = rdline(f, 20);
close, f;
remove, info_script;
out = out(where(out != string(0)));
t_same, numberof(out), 2 + cfg(*), "morv_info, op and morv_config print 2 + " +
  pr1(cfg(*)) + " lines: " + pr1(out);
if (numberof(out) == 2 + cfg(*)) {
  t_ok, strmatch(out(1), "rdims [1,8], zdims [1,5]"), "morv_info, op prints " + out(1);
  for (i = 1; i <= cfg(*); ++i) {
    v = cfg(noop(i));
    if (structof(v) != string) v = pr1(v);
    t_ok, strtrim(strpart(out(2 + i), 9:)) == v && strpart(out(2 + i), 1:strlen(cfg(*,i))) == cfg(*,i),
      "morv_config prints " + cfg(*,i) + ": " + out(2 + i);
  }
}
