/*
 * plan.h --
 *
 * FFTW's planner as the package calls it (plan.cpp): the dimensions of a
 * plan in FFTW's guru form, and the one planner call, inside the planning
 * bracket with its memory check and planning line, that every plan of
 * the package goes through.
 */

#ifndef MORV_PLAN_H
#define MORV_PLAN_H

#include "morv.h"

/* The transformed and the batch dimensions of a plan, slowest first, as
   FFTW's guru interface takes them: lengths of the real-space array, and
   strides in elements of the input and output arrays (doubles for a real
   array, complex values for a complex one).  A real operator's complex
   array has the halved length L/2+1 on its first transformed dimension;
   in place, its real array is laid out in the complex array's storage,
   each row of that dimension padded to 2*(L/2+1) doubles (the halved
   dimension is then the first one).  An r2r operator's arrays are real
   arrays of one shape, laid out as a complex operator's in doubles, and
   each transformed dimension has its kind, the inverse one backward. */
struct guru_dims {
  int rank, howmany;
  fftw_iodim64 dims[MORV_MAX_RANK], batch[MORV_MAX_RANK];
  fftw_r2r_kind kinds[MORV_MAX_RANK];   /* r2r: FFTW's kind of each of dims */
};

/* The kinds of plan the planner below makes: the operator's own (by its
   kind and the direction), or a complex one (a staged transform's other
   dimensions). */
enum planner_kind { PLANNER_OWN, PLANNER_COMPLEX };

/* One call of FFTW's planner for OP, for THREADS threads, inside the
   planning bracket, with the memory check before it and the planning
   line around it (PART names a stage, or is null); the plan made, or
   null. */
fftw_plan run_planner(xform *op, int threads, int forward, planner_kind kind,
                      const char *part, const guru_dims *g, double *in,
                      double *out, unsigned flags);

/* Raises "failed to allocate FFTW plan for forward transform" (or
   backward). */
[[noreturn]] void refuse_plan(int forward);

#endif /* MORV_PLAN_H */
