/* Information builtins and the package tables seen from Yorick. */

t_same, morv_version(), "0.0.x", "morv_version()";
t_same, morv_implementation(), "fftw3", "morv_implementation()";
t_same, morv_threads(), int(t_threaded_build),
  "morv_threads() is an int, 1 in a build with FFTW threads, else 0";
t_same, morv_version(1, 2, 3), "0.0.x", "morv_version ignores arguments";
t_noerror, "morv_version; morv_implementation, 1; morv_threads, [], 2;";
