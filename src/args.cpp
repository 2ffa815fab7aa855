/*
 * args.cpp --
 *
 * Decoding of an operator call's arguments: op(a) or op(a, job), with no
 * keywords.
 */

#include "morv.h"
#include "messages.h"

/* The job is read as a long and compared as a long, so that no value
   outside 0..3 can reach a valid job by narrowing. */
void decode_call(int argc, int *forward, int *scaled)
{
  for (int i = 0; i < argc; ++i) {
    if (yarg_key(i) >= 0) morv::raise_message(M_OPERATOR_KEYWORDS);
  }
  *forward = 1;
  *scaled = 0;
  if (argc == 2) {
    int jt = yarg_typeid(0);
    if (jt >= Y_CHAR && jt <= Y_LONG) {
      if (yarg_rank(0) != 0) morv::raise_message(M_JOB);
      long job = ygets_l(0);
      if (job < 0 || job > 3) morv::raise_message(M_JOB);
      *forward = (job == 0 || job == 3);
      *scaled = (job >= 2);
    } else if (jt != Y_VOID) {
      morv::raise_message(M_JOB);
    }
    yarg_drop(1);
  } else if (argc != 1) {
    morv::raise_message(M_SYNTAX);
  }
}
