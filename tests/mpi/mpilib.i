/* Checks for the tests that run on every rank of mpy.  Every rank counts
 * its own checks (testlib.i); the failures name their rank, and
 * t_mpi_summary adds up the counts of all ranks on rank 0.
 */

func t_ok(cond, what)
/* DOCUMENT t_ok, cond, what
     counts a pass when COND is true, else prints WHAT, with this rank,
     as a failure. */
{
  extern t_passed, t_failed;
  if (cond) {
    ++t_passed;
  } else {
    ++t_failed;
    write, format="FAIL on rank %d of %d: %s\n", mp_rank, mp_size, what;
  }
}

func t_part(x, slab)
/* DOCUMENT t_part(x, slab)
     returns the part of the whole array X that a rank holds for the slab
     SLAB = [first, count] along the last dimension: nil when empty. */
{
  if (!slab(2)) return [];
  return x(.., slab(1):slab(1)+slab(2)-1);
}

func t_slab_close(got, want, tol, what)
/* DOCUMENT t_slab_close, got, want, tol, what
     t_result for slabs: both nil (an empty slab) passes too. */
{
  if (is_void(want) || is_void(got)) {
    t_ok, is_void(want) && is_void(got),
      what + ": got " + t_repr(got) + ", want " + t_repr(want);
  } else {
    t_result, got, want, tol, what;
  }
}

func t_every(code_bad, code_good, bad, msg, what)
/* DOCUMENT t_every, code_bad, code_good, bad, msg, what
     runs CODE_BAD on the ranks listed in BAD and CODE_GOOD on the
     others, all together, and checks that every rank raises the error
     MSG ("(no error)" for none). */
{
  code = anyof(mp_rank == bad) ? code_bad : code_good;
  got = _t_run(code);
  t_ok, got == msg, what + ": got error \"" + got + "\", want \"" + msg + "\"";
}

func t_mpi_summary
/* DOCUMENT t_mpi_summary
     adds up the counts of every rank on rank 0, prints them, and raises
     an error there when any check failed or a rank made none. */
{
  passed = mp_handin(t_passed);
  failed = mp_handin(t_failed);
  idle = mp_handin(t_passed == 0);
  if (mp_rank) return;
  write, format="%d passed, %d failed on %d ranks\n", passed, failed, mp_size;
  if (failed || idle) error, "test script failed: " + t_file;
}
