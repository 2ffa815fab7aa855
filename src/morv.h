/*
 * morv.h --
 *
 * Internal declarations shared by the files of the morv_fftw3 plugin:
 * the operator record and the entry points that the files call in one
 * another.
 * Nothing here is exported from the shared library.
 */

#ifndef MORV_H
#define MORV_H

#include "common.h"

/* The plans of one direction, by the arrays they run on: out of place or
   in place, made on 16-byte aligned arrays (FFTW's SIMD codelets) or with
   FFTW_UNALIGNED for arrays that are not.  Each is made on first need. */
enum plan_layout {
  PLAN_OUT, PLAN_OUT_UNALIGNED, PLAN_IN, PLAN_IN_UNALIGNED, PLAN_LAYOUTS
};

/* The state of one transform operator, stored inside the interpreter
   object.  dims[0] is -1 while the operator is unbound. */
struct xform {
  double scale;          /* 1/ntot, applied by the scaled jobs */
  long dims[MORV_MAX_RANK + 1]; /* real-space dimension list */
  long ntot;             /* number of real-space elements */
  long wsize;            /* workspace size, in doubles */
  long nevals;           /* completed evaluations */
  fftw_plan forward_plan[PLAN_LAYOUTS];
  fftw_plan backward_plan[PLAN_LAYOUTS];
  double *workspace;     /* wsize doubles from fftw_malloc, shared by all
                            plans */
  int nthreads;          /* threads of the plans; 1 without FFTW threads */
  int planning;          /* planner rigour, 0 to 3 */
  int real;              /* 1: real-complex transforms */
  int align;             /* 1: transforms run in place in the workspace */
  long along[MORV_MAX_RANK + 1]; /* transformed dimensions: along[0] is
                                    their count, -1 for every dimension;
                                    then their numbers, rising */
  int r2r;               /* 1: real-to-real transforms (real is 0) */
  int ortho;             /* 1: every job scaled by sqrt(scale) */
  int center;            /* centred sides: 1 spectrum, 2 signal, 3 both */
  double timelimit;      /* seconds for each planning, -1 for no limit */
  double plan_time;      /* seconds the last planning took */
  int verbose;           /* planning line: 0 never, 1 after 2 s, 2 always,
                            -1 as 1 in an interactive session, else 0 */
  fftw_plan last_plan;   /* the plan made last, or null */
  int kinds[MORV_MAX_RANK + 1];  /* r2r: kinds[0] is their count, -1 for
                                    one kind on every transformed
                                    dimension (in kinds[1]); then the
                                    forward kind of each transformed
                                    dimension, by rising number */
  struct padded_op *padded;      /* a padded or windowed operator's
                                    lengths and passes (padded.h), or
                                    null */
};

/* The forward kind of the I-th transformed dimension (counted from 1,
   by rising number) of an r2r operator. */
inline int kind_of(const xform *op, long i)
{
  return op->kinds[0] < 0 ? op->kinds[1] : op->kinds[i];
}

/* Number of the dimension that a real operator halves: the first
   transformed one. */
inline long halved_dim(const xform *op)
{
  return op->along[0] > 0 ? op->along[1] : 1;
}

/* Whether dimension K (1-based) of a bound operator is transformed. */
inline int transformed(const xform *op, long k)
{
  if (op->along[0] < 0) return 1;
  for (long i = 1; i <= op->along[0]; ++i) {
    if (op->along[i] == k) return 1;
  }
  return 0;
}

/* The operator's type descriptor and its hooks. */
extern y_userobj_t xform_class;
void free_xform(void *op);
void print_xform(void *op);
void eval_xform(void *op, int argc);
void extract_xform(void *op, char *name);

/* Sets up a new operator record, unbound, without plans or workspace:
   REAL, ALONG (count first, -1 for every dimension), PLANNING and
   NTHREADS as morv_new takes them; not aligned, not real-to-real. */
void init_xform(xform *op, int real, const long *along, int planning,
                int nthreads);

/* Bind OP to the dimension list DIMS, or check DIMS against the bound
   list; rewrite DIMS into the dimension list of the transform's output. */
void setup_dimlist(xform *op, long *dims, int forward);

/* The plan of one direction and layout, made on first need. */
fftw_plan get_plan(xform *op, int forward, plan_layout layout);

/* Make the plan of one direction and layout. */
void create_plan(xform *op, int forward, plan_layout layout);

/* The workspace, allocated on first need. */
double *get_workspace(xform *op);

/* Raise "failed to allocate FFTW plan for forward transform" (or
   backward) unless the memory that FFTW's planner may take for OP can be
   had; called right before each planner call. */
void check_planner_memory(const xform *op, int forward);

/* Raise "failed to allocate FFTW workspace" unless the buffers that FFTW
   may take while transforming a large array for OP can be had; called
   once the result array, the workspace and the plan exist, before the
   transform's first write: FFTW allocates those buffers while it
   transforms. */
void check_transform_memory(const xform *op);

/* Builtins, registered by name in the package tables. */
extern "C" {
void morv_fftw3_new(int argc);
void morv_fftw3_version(int argc);
void morv_fftw3_threads(int argc);
void morv_fftw3_implementation(int argc);
void morv_fftw3_best_dim(int argc);
void morv_fftw3_indgen(int argc);
void morv_fftw3_export_wisdom(int argc);
void morv_fftw3_import_wisdom(int argc);
void morv_fftw3_forget_wisdom(int argc);
void morv_fftw3_convolver(int argc);
void morv_fftw3_config(int argc);
void morv_fftw3_freq(int argc);
void morv_fftw3_size(int argc);
void morv_fftw3_section(int argc);
}

#endif /* MORV_H */
