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
plug_dir, _(t_build_dir, plug_dir());
include, t_source_dir + "morv_fftw3.i", 1;
include, t_source_dir + "tests/testlib.i", 1;
include, t_file, 1;
t_summary;
