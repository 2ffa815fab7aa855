/*
 * call.h --
 *
 * The arguments of an operator call, op(a), op(a, job) and the subroutine
 * form op, a, for both libraries: the job, and the variable that receives
 * the result with who else holds its array.  The readers return a
 * message (M_NONE when the call is good) instead of raising, so that the
 * ranks of a distributed call agree on it first.
 */

#ifndef MORV_CALL_H
#define MORV_CALL_H

#include "messages.h"

namespace morv {

/* Job 0 (forward), 1 (backward), 2 (backward scaled), 3 (forward
   scaled). */
struct call_job {
  long job;
  int forward;
  int scaled;
};

/* ARGC arguments, the array first, then the job if any (nil is job 0);
   no keywords.  The job is read as a long and compared as a long, so
   that no value outside 0..3 reaches a valid job by narrowing. */
int read_job(int argc, call_job *j);

/* Who receives the result of the array argument at stack position IARG:
   the variable TARGET of the subroutine form (-1 for the function form);
   whether the transform may be written into the array (INPLACE_OK: not
   a view's storage, which belongs to another array) and whether the
   array may be destroyed (OWN: nobody else holds it).  A scratch
   temporary of the function form is both. */
struct call_target {
  long target;
  int inplace_ok;
  int own;
};

int read_target(int iarg, call_target *t);

} /* namespace morv */

#endif /* MORV_CALL_H */
