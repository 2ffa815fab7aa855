/*
 * call.cpp --
 *
 * A call of a transform operator, op(a), op(a, job) and the subroutine
 * form op, a: the checks and the decoding of the call, before the runner
 * (runner.cpp) takes it, and its end.
 */

#include <cmath>
#include <play.h>

#include "call.h"
#include "guard.h"
#include "interp.h"
#include "morv.h"
#include "runner.h"
#include "messages.h"

void read_call_target(evaluation *e)
{
  morv::call_target t;
  int fault = morv::read_target(0, &t);
  if (fault != M_NONE) morv::raise_message(fault);
  e->target = t.target;
  e->inplace_ok = t.inplace_ok;
  e->own = t.own;
  e->visible = (e->target >= 0);
}

void finish_call(const evaluation *e, morv::transform_guard *g, long *nevals)
{
  /* An interrupt held over a temporary's transform lands before the call
     counts, so that the call fails as a whole; one held over a write into
     the caller's variable lands once the result is stored. */
  if (!e->visible) morv::release_alarm(g);
  /* A keyboard interrupt that came during the call is raised by the
     interpreter as soon as the call returns, before the function form's
     result is assigned: such a call changes nothing and is not counted. */
  if (e->visible || !p_signalling) ++*nevals;
  if (e->target >= 0) yput_global(e->target, 0);
  morv::release_alarm(g);
}

/* Every check of a call, in one place and before anything is made or
   written: the call form and the job, the argument and its type, its
   dimension list against the operator's (bound by the first call).
   Fills E; leaves the array alone on the stack. */
static void check_call(xform *op, int argc, evaluation *e)
{
  morv::call_job j;
  int fault = morv::read_job(argc, &j);
  if (fault != M_NONE) morv::raise_message(fault);
  if (argc == 2) yarg_drop(1);
  e->forward = j.forward;

  read_call_target(e);

  /* The interpreter refuses what is no array at all (nil, a range, a
     function) with its own message; arrays of strings, pointers or
     structures are refused here. */
  e->m = 0;
  e->t = -1;
  e->in = ygeta_any(0, &e->m, e->dims, &e->t);
  if (e->t < Y_CHAR || e->t > Y_COMPLEX) {
    morv::raise_message(M_TYPE);
  }

  e->mode = op->r2r ? R2R : !op->real ? C2C : (e->forward ? R2C : C2R);
  if (e->mode == R2C && e->t == Y_COMPLEX) {
    morv::raise_message(M_COMPLEX_R2C);
  }
  if (e->mode == R2R && e->t == Y_COMPLEX) {
    morv::raise_message(M_COMPLEX_R2R);
  }

  e->in_first = e->dims[0] >= 1 ? e->dims[1] : 0;
  for (long d = 0; d <= e->dims[0] && d <= MORV_MAX_RANK; ++d) {
    e->in_dims[d] = e->dims[d];
  }
  setup_dimlist(op, e->dims, e->forward);
  e->out_first = e->dims[0] >= 1 ? e->dims[1] : 0;
  /* An orthonormal operator scales every job by 1/sqrt(N). */
  e->s = op->ortho ? std::sqrt(op->scale) : j.scaled ? op->scale : 1.0;
  e->result_complex = (e->mode == C2C || e->mode == R2C);
  e->conv = nullptr;
  e->centre.active = e->centre.any_pre_rot = e->centre.any_post_rot = 0;
  e->centre.any_post_mod = 0;
}

void eval_xform(void *addr, int argc)
{
  xform *op = static_cast<xform *>(addr);
  evaluation e;
  check_call(op, argc, &e);

  morv::transform_guard guard;
  if (e.m == 1 && op->padded == nullptr && (e.mode != R2R || e.dims[0] == 0)) {
    /* One element: its Fourier transform is itself, converted; a scalar
       has no dimension for a real-to-real kind to act on.  (A
       real-to-real transform of one point is not the identity: dct2
       doubles it.) */
    if (e.mode == C2R || e.mode == R2R) ygeta_d(0, nullptr, nullptr);
    else ygeta_z(0, nullptr, nullptr);
  } else {
    route r = choose_route(op, &e, FOR_CALL);
    /* Transformed in its own storage, the variable holds the result. */
    if (run_route(op, &e, &r, nullptr, &guard)) e.target = -1;
  }
  finish_call(&e, &guard, &op->nevals);
}
