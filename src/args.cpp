/*
 * args.cpp --
 *
 * The arguments of an operator call (call.h), for both libraries.
 */

#include "call.h"
#include "interp.h"
#include "keywords.h"

int morv::read_job(int argc, call_job *j)
{
  j->job = 0;
  j->forward = 1;
  j->scaled = 0;
  for (int i = 0; i < argc; ++i) {
    if (yarg_key(i) >= 0) return M_OPERATOR_KEYWORDS;
  }
  if (argc != 1 && argc != 2) return M_SYNTAX;
  if (argc == 2) {
    int jt = yarg_typeid(0);
    if (is_integer_type(jt)) {
      if (yarg_rank(0) != 0) return M_JOB;
      j->job = ygets_l(0);
      if (j->job < 0 || j->job > 3) return M_JOB;
    } else if (jt != Y_VOID) {
      return M_JOB;
    }
  }
  j->forward = (j->job == 0 || j->job == 3);
  j->scaled = (j->job >= 2);
  return M_NONE;
}

int morv::read_target(int iarg, call_target *t)
{
  long ref = yget_ref(iarg);
  if (yarg_subroutine()) {
    if (ref < 0) return M_SUBROUTINE;
    /* A complex variable receives its transform in its own storage,
       which every name sharing it then sees; a view's storage belongs to
       another array, which is never written: the view is given a new
       array. */
    holders h = variable_holders(ref);
    t->target = ref;
    t->inplace_ok = (h != HELD_VIEW);
    t->own = (h == HELD_ALONE);
  } else {
    t->target = -1;
    t->inplace_ok = t->own = (ref < 0 && yarg_scratch(iarg)) ? 1 : 0;
  }
  return M_NONE;
}
