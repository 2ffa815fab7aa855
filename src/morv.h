/*
 * morv.h --
 *
 * Internal declarations shared by the files of the morv_fftw3 plugin:
 * the operator record, the symbol indices by which keywords and members
 * are recognised, and the entry points that the files call in one another.
 * Nothing here is exported from the shared library.
 */

#ifndef MORV_H
#define MORV_H

#include <fftw3.h>
#include <yapi.h>

/* Room for a dimension list filled by the interpreter.  Yorick 2.2 can
   make arrays of rank Y_DIMSIZE (11), for which ygeta_any writes 12 longs,
   one more than Y_DIMSIZE. */
#define MORV_DIMLIST_SIZE (Y_DIMSIZE + 1)

/* Largest rank an operator takes. */
#define MORV_MAX_RANK 10

/* The state of one transform operator, stored inside the interpreter
   object.  dims[0] is -1 while the operator is unbound. */
struct xform {
  double scale;          /* 1/ntot, applied by the scaled jobs */
  long dims[MORV_MAX_RANK + 1]; /* real-space dimension list */
  long ntot;             /* number of real-space elements */
  long wsize;            /* workspace size, in doubles */
  long nevals;           /* completed evaluations */
  fftw_plan forward_plan;
  fftw_plan backward_plan;
  double *workspace;     /* wsize doubles, shared by both plans */
  int nthreads;          /* threads of the plans; 1 without FFTW threads */
  int planning;          /* planner rigour, 0 to 3 */
  int real;              /* 1: real-complex transforms */
  int align;             /* 1: fftw_malloc workspace, in-place plans */
};

/* Global symbol indices of the keyword and member names, fetched by the
   first call of morv_new. */
extern int first_time;
extern long align_index, dims_index, impl_index, nevals_index,
  nthreads_index, planning_index, rdims_index, real_index, zdims_index;

/* The operator's type descriptor and its hooks. */
extern y_userobj_t xform_class;
void free_xform(void *op);
void print_xform(void *op);
void eval_xform(void *op, int argc);
void extract_xform(void *op, char *name);

/* Bind OP to the dimension list DIMS, or check DIMS against the bound
   list; rewrite DIMS into the dimension list of the transform's output. */
void setup_dimlist(xform *op, long *dims, int forward);

/* Make the plan of one direction, and the workspace with the first plan. */
void create_plan(xform *op, int forward);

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
}

#endif /* MORV_H */
