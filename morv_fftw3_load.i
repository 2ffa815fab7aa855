/*
 * morv_fftw3_load.i --
 *
 * Loads a compiled library of the morv_fftw3 package; read by the startup
 * files morv_fftw3.i and morv_fftw3_mpi.i, which sit in the same directory.
 */

/* The directory of the installed libraries: the install writes it here,
   so that an installed startup file loads the library installed with it.
   Nil in a source tree. */
_morv_fftw3_libdir = [];

/* Loads library NAME.  An installed copy takes it from the directory
   above; otherwise lib/ beside the startup file (a per-user copy) or
   build/ (the source tree) comes before the interpreter's own library
   directories, after any the user put in plug_dir.  plug_dir is restored
   afterwards.  Called while the startup file is being read, so that
   current_include names it. */
func _morv_fftw3_plug_in(name)
{
  if (is_void(plug_in)) return;
  dirs = plug_dir();
  if (!is_void(_morv_fftw3_libdir) &&
      open(_morv_fftw3_libdir + name + ".so", "r", 1)) {
    plug_dir, _(_morv_fftw3_libdir, dirs);
    plug_in, name;
    plug_dir, dirs;
    return;
  }
  here = current_include();
  slash = is_void(here) ? [-1] : strfind("/", here, back=1);
  found = [];
  if (slash(1) >= 0) {
    for (i = 1; i <= 2 && is_void(found); ++i) {
      dir = strpart(here, 1:slash(2)) + ["lib/", "build/"](i);
      if (open(dir + name + ".so", "r", 1)) found = dir;
    }
  }
  if (is_void(found)) {
    plug_in, name;
    return;
  }
  system = _(Y_HOMES, Y_HOME) + "lib/";
  before = after = [];
  for (i = 1; i <= numberof(dirs); ++i) {
    if (is_void(after) && noneof(dirs(i) == system)) grow, before, dirs(i);
    else grow, after, dirs(i);
  }
  plug_dir, _(before, found, after);
  plug_in, name;
  plug_dir, dirs;
}
