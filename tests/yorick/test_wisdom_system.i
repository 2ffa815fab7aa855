/* The system wisdom (morv_import_wisdom, system=1, and the MPI library's
 * morv_mpi_import_wisdom, system=1) is read as any wisdom file is:
 * regular files only, of at most 16 MB, checked before FFTW parses them.
 * FFTW's own reader would abort the process on a damaged flags field and
 * wait forever on a FIFO.  The environment variable
 * MORV_TEST_SYSTEM_WISDOM, which only the tests set, points the import at
 * a path of this test's, so the cases run in child processes
 * (tests/yorick/wisdom_system_child.i), each under a time limit that
 * ends one that blocks.
 */

include, t_source_dir + "tests/yorick/reliability.i", 1;
include, t_source_dir + "tests/yorick/wisdom_entries.i", 1;

ws_dir = rl_tempdir("wsys");

ws_want = [
  /* case, error, store */
  ["missing", "failed to import the system wisdom", "same"],
  ["damaged flags", "failed to import the system wisdom", "same"],
  ["fifo", "failed to import the system wisdom: not a regular file", "same"],
  ["directory", "failed to import the system wisdom: not a regular file", "same"],
  ["device", "failed to import the system wisdom: not a regular file", "same"],
  ["too large", "failed to import the system wisdom: file too large", "same"],
  ["crowded", "failed to import the system wisdom: entries colliding in " +
   "FFTW's hash table (over 128 steps an entry)", "same"],
  ["good", "", "changed"]];

func ws_check(status, log, what)
/* checks the lines the child wrote to STATUS against ws_want */
{
  lines = rl_read_text(status);
  if (is_void(lines)) lines = "";
  lines = we_split(lines);
  t_ok, numberof(lines) == dimsof(ws_want)(3),
    swrite(format="%s: every case ran (%d of %d; log: %s)", what, numberof(lines),
           dimsof(ws_want)(3), (is_void(rl_read_text(log)) ? "" : rl_read_text(log)));
  for (i = 1; i <= min(numberof(lines), dimsof(ws_want)(3)); ++i) {
    want = ws_want(, i);
    t_same, lines(i), want(1) + "|" + want(2) + "|" + want(3), what + ": " + want(1);
  }
}

ws_env = "MORV_TEST_SYSTEM_WISDOM='" + ws_dir + "system' timeout -k 5 120 ";

/* The plain library. */
rl_write_text, ws_dir + "plain.i", [
  swrite(format="plug_dir, _(\"%s\", plug_dir());", t_build_dir),
  swrite(format="t_source_dir = \"%s\";", t_source_dir),
  swrite(format="include, \"%smorv_fftw3.i\", 1;", t_source_dir),
  swrite(format="include, \"%stests/testlib.i\", 1;", t_source_dir),
  swrite(format="include, \"%stests/yorick/reliability.i\", 1;", t_source_dir),
  swrite(format="include, \"%stests/yorick/wisdom_entries.i\", 1;", t_source_dir),
  swrite(format="ws_dir = \"%s\"; ws_out = ws_dir + \"plain_status\"; ws_mpi = 0;", ws_dir),
  swrite(format="include, \"%stests/yorick/wisdom_system_child.i\", 1;", t_source_dir)];
system, ws_env + swrite(format="\"%syorick\" -batch \"%splain.i\" > \"%splain_log\" 2>&1",
                        Y_LAUNCH, ws_dir, ws_dir);
ws_check, ws_dir + "plain_status", ws_dir + "plain_log", "morv_import_wisdom, system=1";

/* The MPI library, on two ranks of mpy, when it is built and mpirun is
   at hand (the flags of tests/mpi/tests.cmake). */
ws_mpirun = "mpirun --allow-run-as-root --oversubscribe " +
  "--mca pml ucx --mca pml_ucx_tls any --mca pml_ucx_devices any -np 2 mpy.openmpi";
system, "(command -v mpirun && command -v mpy.openmpi) > '" + ws_dir + "tools' 2>/dev/null";
ws_tools = rl_read_text(ws_dir + "tools");
if (open(t_build_dir + "morv_fftw3_mpi.so", "r", 1) && !is_void(ws_tools) &&
    numberof(we_split(ws_tools)) == 2) {
  rl_write_text, ws_dir + "mpi.i", [
    swrite(format="mp_exec, \"plug_dir, _(\\\"%s\\\", plug_dir()); t_source_dir = \\\"%s\\\";\";",
           t_build_dir, t_source_dir),
    swrite(format="mp_include, \"%smorv_fftw3.i\";", t_source_dir),
    swrite(format="mp_include, \"%smorv_fftw3_mpi.i\";", t_source_dir),
    swrite(format="mp_include, \"%stests/testlib.i\";", t_source_dir),
    swrite(format="mp_include, \"%stests/yorick/reliability.i\";", t_source_dir),
    swrite(format="mp_include, \"%stests/yorick/wisdom_entries.i\";", t_source_dir),
    swrite(format="mp_exec, \"ws_dir = \\\"%s\\\"; ws_out = ws_dir + \\\"mpi_status\\\"; ws_mpi = 1;\";",
           ws_dir),
    swrite(format="mp_include, \"%stests/yorick/wisdom_system_child.i\";", t_source_dir)];
  system, ws_env + ws_mpirun +
    swrite(format=" -batch \"%smpi.i\" > \"%smpi_log\" 2>&1", ws_dir, ws_dir);
  for (r = 0; r <= 1; ++r) {
    ws_check, ws_dir + swrite(format="mpi_statusrank%d", r), ws_dir + "mpi_log",
      swrite(format="morv_mpi_import_wisdom, system=1, rank %d", r);
  }
} else {
  write, "note: no MPI library or no mpirun; the distributed import is left out";
}

rl_rmtree, ws_dir;
t_ok, !rl_isdir(ws_dir), "no file left behind";
