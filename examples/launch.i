/* Runs an example against the library of a build directory, without
 * installing the package:
 *   yorick -batch examples/launch.i BUILD_DIR EXAMPLE.i
 * An installed package needs none of this: the examples start with
 * require, "morv_fftw3.i", or rely on the autoload of morv_new.
 */
_l_argv = get_argv();
if (numberof(_l_argv) < 3) error, "usage: launch.i BUILD_DIR EXAMPLE.i";
_l_here = current_include();
_l_root = strpart(_l_here, 1:strfind("/", _l_here, back=1)(2));
plug_dir, _(_l_argv(2) + "/", plug_dir());
include, _l_root + "../morv_fftw3.i", 1;
include, _l_argv(3), 1;
