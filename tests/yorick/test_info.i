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
