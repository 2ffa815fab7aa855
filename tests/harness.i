/* Runs one test script against the library of a build directory:
 *   yorick -batch tests/harness.i BUILD_DIR SOURCE_DIR TEST_FILE
 * The script's checks are counted; any failed check, or an uncaught
 * error, makes yorick exit with a non-zero status.
 */
_t_argv = get_argv();
if (numberof(_t_argv) < 4) error, "usage: harness.i BUILD_DIR SOURCE_DIR TEST_FILE";
t_build_dir = _t_argv(2) + "/";
t_source_dir = _t_argv(3) + "/";
t_file = _t_argv(4);
/* Whether the build under test links FFTW's threads, as CMake wrote it. */
t_threaded_build = 0;
if (open(t_build_dir + "morv_build.i", "r", 1))
  include, t_build_dir + "morv_build.i", 1;
plug_dir, _(t_build_dir, plug_dir());
include, t_source_dir + "morv_fftw3.i", 1;
include, t_source_dir + "tests/testlib.i", 1;
include, t_file, 1;
/* Operators still held by globals, directly or in objects (morv_fft's
   cache among them), are freed before exit, so that a memory check of the
   run sees only what was really lost. */
_t_names = symbol_names(256);
for (_t_i = 1; _t_i <= numberof(_t_names); ++_t_i) {
  _t_kind = typeof(symbol_def(_t_names(_t_i)));
  if (anyof(_t_kind == ["morv_fftw3", "morv_convolver", "morv_zoom",
                         "morv_nufft", "oxy_object"]))
    symbol_set, _t_names(_t_i), [];
}
t_summary;
