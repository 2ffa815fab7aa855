/*
 * dmorv.h --
 *
 * Internal declarations of the morv_fftw3_mpi plugin: the distributed
 * operator record, the messages that every rank raises alike, and the
 * agreement step that precedes every collective call.
 */

#ifndef DMORV_H
#define DMORV_H

#include <mpi.h>
#include <fftw3-mpi.h>
#include <yapi.h>

#include "../common.h"

/* One distributed operator.  Every rank holds one, made by the same
   collective call; they differ only in the slab and the workspace. */
struct dxform {
  double scale;                  /* 1/ntot */
  long dims[MORV_MAX_RANK + 1]; /* global real-space dimension list */
  long ntot;                     /* global element count */
  long first, count;             /* this rank's slab along the last
                                    dimension: first index from 0 */
  long *starts, *counts;         /* every rank's slab, for scatter and
                                    gather (mp_size entries each) */
  long alloc;                    /* workspace, in complex elements */
  long nevals;
  fftw_plan forward_plan;        /* null on ranks outside COMM */
  fftw_plan backward_plan;
  int planned[2];                /* backward, forward: planned on every
                                    rank, those outside COMM included */
  double *workspace;             /* fftw_malloc, 2*alloc doubles */
  double *whole;                 /* rank 0 of a gathered operator: the
                                    whole array (fftw_malloc) */
  int gathered;                  /* 1: a complex operator whose lengths
                                    are 1 but the last, which FFTW's MPI
                                    planner cannot take; rank 0
                                    transforms the gathered vector */
  MPI_Comm comm;                 /* the ranks that transform, or
                                    MPI_COMM_NULL on the others */
  int nranks;                    /* ranks that hold slabs */
  int nprocs;                    /* ranks in MPI_COMM_WORLD */
  int planning;
  int real;
};

/* Messages, by number; every rank raises the message of the lowest rank
   that found a fault. */
enum dmorv_msg {
  M_NONE = 0,
  M_SYNTAX,
  M_JOB,
  M_SUBROUTINE,
  M_TYPE,
  M_COMPLEX_R2C,
  M_DIMLIST,
  M_NEW_FUNCTION,
  M_KEYWORDS,
  M_UNKNOWN_KEYWORD,
  M_BAD_REAL,
  M_BAD_PLANNING,
  M_BAD_DIMS,
  M_BAD_NRANKS,
  M_MISSING_DIMS,
  M_RANK,
  M_LENGTH,
  M_ELEMENTS,
  M_NOT_OPERATOR,
  M_SCATTER_SYNTAX,
  M_GATHER_SYNTAX,
  M_EXPORT_SYNTAX,
  M_IMPORT_SYNTAX,
  M_FILENAME,
  M_NO_WORKSPACE,
  M_NO_FORWARD_PLAN,
  M_NO_BACKWARD_PLAN,
  M_NO_RESULT,
  M_COUNT
};
extern const char *const dmorv_messages[M_COUNT];

/* Local rank in MPI_COMM_WORLD; raises an error when MPI is not running
   (plain yorick, or mpy on one process, which finalises MPI). */
int dmorv_start();

/* The agreement: every rank passes its local fault (M_NONE for none) and
   optionally N values that must be equal on every rank passing them
   (VALS null: this rank does not compare).  One MPI_Allreduce; returns
   the fault of the lowest faulty rank, or M_NONE, and sets *DIFFER when
   the values differ. */
int dmorv_agree(int fault, const long *vals, int n, int *differ);

/* dmorv_agree without values, raising the agreed fault on every rank. */
void dmorv_agree_or_raise(int fault);

/* Memory checks.  FFTW's own allocator aborts the process when it fails,
   and an allocation of the interpreter raises an error on its rank alone:
   each rank first checks with morv::can_map (memory.h) that what it is
   about to take can be had, and the ranks agree on the outcome.  This
   much room is left for the interpreter beside an array so checked. */
#define DMORV_MARGIN 1048576.0

extern y_userobj_t dxform_class;

/* The operator at argument IARG, or null when it is something else. */
dxform *dmorv_operator(int iarg);

extern "C" {
void morv_fftw3_mpi_new(int argc);
void morv_fftw3_mpi_scatter(int argc);
void morv_fftw3_mpi_gather(int argc);
void morv_fftw3_mpi_export_wisdom(int argc);
void morv_fftw3_mpi_import_wisdom(int argc);
}

#endif /* DMORV_H */
