/* The child of test_wisdom_system.i: imports the system wisdom, which
 * the environment variable MORV_TEST_SYSTEM_WISDOM points at ws_dir +
 * "system", once for each kind of file put there, and writes for each
 * the error (empty for none) and whether the store changed, one line
 * "name|error|same" or "name|error|changed", to ws_out.  With ws_mpi, it
 * runs on every rank of mpy at once and imports with
 * morv_mpi_import_wisdom; rank 0 alone sets the files up, and every rank
 * writes its own lines (ws_out + "rank" + its number).
 * Set before: ws_dir, ws_out, ws_mpi (and the libraries, reliability.i
 * and wisdom_entries.i loaded).
 */

func ws_run(code)
{
  if (catch(-1)) return catch_message;
  exec, code;
  return "";
}

/* mpy's batch mode ends alike only once a parallel task has caught an
   error (tests/mpi/session.i). */
if (ws_mpi) ws_run, "error, \"start of the parallel session\"";
ws_rank = 0;
if (ws_mpi) ws_rank = mp_rank;

func ws_store(void)
/* the sorted lines of this process's wisdom */
{
  lines = we_split(morv_export_wisdom());
  return lines(sort(lines));
}

/* The first distributed call starts FFTW's MPI solvers, which changes
   the configuration checksum heading the wisdom: it comes first. */
if (ws_mpi) morv_mpi_import_wisdom, system=0;

/* The files put at the system path, made from this process's wisdom
   (its header is the one FFTW takes): wisdom of a problem, the same
   with the first flags field widened past FFTW's 20 bits, and entries
   that collide in FFTW's hash table. */
ws_op = morv_new(planning=1, dims=[2, 16, 12]);
ws_y = ws_op(random(16, 12));
ws_good = we_split(morv_export_wisdom());
if (!ws_rank) {
  rl_write_text, ws_dir + "good", ws_good;
  p = strfind("#x", ws_good(2));
  q = strfind(" ", ws_good(2), p(2));
  ws_good(2) = strpart(ws_good(2), 1:p(1)) + "#x7ffffff" + strpart(ws_good(2), q(1) + 1:0);
  rl_write_text, ws_dir + "damaged", ws_good;
  ws_first = we_first_entry(morv_export_wisdom());
  we_write, ws_dir + "crowded", ws_first, we_lines("pair", 20000, ws_first);
}

/* Wisdom of another problem, which the refused imports must leave. */
morv_forget_wisdom;
ws_op = morv_new(planning=1, dims=[1, 30]);
ws_y = ws_op(random(30));

ws_setup = [
  /* name, shell setup in ws_dir (the old file removed first) */
  ["missing", ":"],
  ["damaged flags", "cp damaged system"],
  ["fifo", "mkfifo system"],
  ["directory", "mkdir system"],
  ["device", "ln -s /dev/zero system"],
  ["too large", "truncate -s 17M system"],
  ["crowded", "cp crowded system"],
  ["good", "cp good system"]];
ws_name = ws_out;
if (ws_mpi) ws_name += swrite(format="rank%d", ws_rank);
ws_f = create(ws_name);
for (ws_i = 1; ws_i <= dimsof(ws_setup)(3); ++ws_i) {
  if (!ws_rank) {
    system, "cd '" + ws_dir + "' && rm -rf system && " + ws_setup(2, ws_i);
  }
  ws_before = ws_store();
  if (ws_mpi) ws_msg = ws_run("morv_mpi_import_wisdom, system=1;");
  else ws_msg = ws_run("morv_import_wisdom, system=1;");
  ws_after = ws_store();
  ws_same = "changed";
  if (numberof(ws_after) == numberof(ws_before) && allof(ws_after == ws_before)) {
    ws_same = "same";
  }
  write, ws_f, format="%s|%s|%s\n", ws_setup(1, ws_i), ws_msg, ws_same;
}
close, ws_f;
ws_op = [];
quit;
