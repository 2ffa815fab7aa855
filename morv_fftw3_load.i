/*
 * morv_fftw3_load.i --
 *
 * Loads a compiled library of the morv_fftw3 package; read by the startup
 * files morv_fftw3.i and morv_fftw3_mpi.i, which sit in the same directory.
 */

/* A copy installed for one user keeps its libraries in lib/ beside the
   startup file (~/.yorick/lib), and the source tree builds them in
   build/: let plug_in look there too, then load library NAME.  Called
   while the startup file is being read, so that current_include names
   it. */
func _morv_fftw3_plug_in(name)
{
  if (is_void(plug_in)) return;
  here = current_include();
  slash = is_void(here) ? [-1] : strfind("/", here, back=1);
  if (slash(1) >= 0) {
    dirs = plug_dir();
    for (i = 1; i <= 2; ++i) {
      dir = strpart(here, 1:slash(2)) + ["lib/", "build/"](i);
      if (!open(dir + name + ".so", "r", 1)) continue;
      if (noneof(dirs == dir)) plug_dir, grow(dirs, dir);
      break;
    }
  }
  plug_in, name;
}
