/* Runs one test script on every rank of mpy against the libraries of a
 * build directory:
 *   mpirun ... -np N mpy.openmpi -batch tests/mpi/harness.i \
 *          BUILD_DIR SOURCE_DIR TEST_FILE
 * This file runs on rank 0; the libraries, the checks and the test script
 * are loaded on every rank.  Each rank counts its own checks; a failed
 * check on any rank, an uncaught error or fewer than two ranks make the
 * run exit with a non-zero status.
 */
_t_argv = get_argv();
if (numberof(_t_argv) < 4) error, "usage: harness.i BUILD_DIR SOURCE_DIR TEST_FILE";
if (mp_size < 2) error, "the MPI tests need mpirun with 2 or more ranks";
mp_exec, swrite(format="t_build_dir = \"%s/\"; t_source_dir = \"%s/\"; " +
                "t_file = \"%s\"; plug_dir, _(t_build_dir, plug_dir());",
                _t_argv(2), _t_argv(3), _t_argv(4));
mp_include, t_source_dir + "morv_fftw3.i";
mp_include, t_source_dir + "morv_fftw3_mpi.i";
mp_include, t_source_dir + "tests/testlib.i";
mp_include, t_source_dir + "tests/yorick/dft.i";
mp_include, t_source_dir + "tests/mpi/mpilib.i";
/* The test, the summary and the end of the run form one parallel task
   (see session.i). */
mp_include, t_source_dir + "tests/mpi/session.i";
