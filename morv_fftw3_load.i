/*
 * morv_fftw3_load.i --
 *
 * Loads a compiled library of the morv_fftw3 package; read by the startup
 * files morv_fftw3.i and morv_fftw3_mpi.i, which sit in the same directory.
 */

/* Where an installed copy's files are: the install writes here its
   library directory and the directory of this file, both as the final
   install names them (DESTDIR is only where files are staged).  Nil in a
   source tree. */
_morv_fftw3_dirs = [];

/* Loads library NAME of the copy whose startup file is being read (so
   that current_include names it), and only that copy's: the startup file
   and the library always come from the same copy.  plug_dir is restored
   afterwards. */
func _morv_fftw3_plug_in(name)
{
  if (is_void(plug_in)) return;
  here = current_include();
  file = _morv_fftw3_library(name, here);
  if (anyof(get_pkgnames(1) == name)) {
    /* plug_in would keep the library already loaded: refuse another
       copy's, which would run under this startup file. */
    if (name == "morv_fftw3" && symbol_exists("_morv_config") &&
        is_func(symbol_def("_morv_config")) == 2) {
      config = symbol_def("_morv_config");
      loaded = config()(5);
      if (loaded != file)
        _morv_fftw3_fail, "this session has loaded " + loaded + ";\n  " + here +
          " needs " + file, "another copy's library is loaded: start a new yorick";
    }
    return;
  }
  dirs = plug_dir();
  plug_dir, strpart(file, 1:strfind("/", file, back=1)(2));
  plug_in, name;
  plug_dir, dirs;
}

/* The library file NAME.so that the startup file HERE loads.  An
   installed copy's is in its library directory: staged under DESTDIR
   (HERE lies at DESTDIR + the final directory), the staged one, else
   the final one.  A source tree's is in a directory the user put in
   plug_dir, or in lib/ or build/ beside HERE; never in the interpreter's
   own library directories, which hold installed copies. */
func _morv_fftw3_library(name, here)
{
  slash = is_void(here) ? [-1] : strfind("/", here, back=1);
  at = (slash(1) >= 0) ? strpart(here, 1:slash(2)) : "./";
  so = name + ".so";
  if (!is_void(_morv_fftw3_dirs)) {
    lib = _morv_fftw3_dirs(1);
    idir = _morv_fftw3_dirs(2);
    n = strlen(at) - strlen(idir);
    if (n > 0 && strpart(at, n + 1:0) == idir &&
        open(strpart(at, 1:n) + lib + so, "r", 1))
      return strpart(at, 1:n) + lib + so;
    if (open(lib + so, "r", 1)) return lib + so;
    _morv_fftw3_fail, lib + so + ", the library of " + here + ", is missing",
      "this copy's library is missing: reinstall the package";
  }
  system = _(Y_HOMES, Y_HOME) + "lib/";
  dirs = plug_dir();
  for (i = 1; i <= numberof(dirs); ++i) {
    if (noneof(dirs(i) == system) && open(dirs(i) + so, "r", 1))
      return dirs(i) + so;
  }
  for (i = 1; i <= 2; ++i) {
    dir = at + ["lib/", "build/"](i);
    if (open(dir + so, "r", 1)) return dir + so;
  }
  _morv_fftw3_fail, "no " + so + " for " + here + " in plug_dir, " + at +
    "lib/ or " + at + "build/", "no library: build the package, or put its build in plug_dir";
}

/* Stops with error SHORT, after printing DETAIL (Yorick cuts error
   messages short, and paths are long). */
func _morv_fftw3_fail(detail, short)
{
  write, format="morv_fftw3: %s\n", detail;
  error, "morv_fftw3: " + short;
}
