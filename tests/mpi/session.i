/* The part of a test run that every rank executes together: the test
 * script, the summary over all ranks, then quit on every rank.
 *
 * Debian's mpy in batch mode keeps rank 0 in parallel mode once rank 0
 * has caught an error inside a parallel task: a later mp_exec then fails
 * and the end of the batch file hangs, while quit on every rank ends the
 * run.  Without a caught error it is the other way round.  Catching one
 * error first puts every run in the same state, whatever the test
 * catches.
 */
_t_run, "error, \"start of the parallel session\"";
include, t_file, 1;
t_mpi_summary;
quit;
