/*
 * dmorv.h --
 *
 * Internal declarations of the morv_fftw3_mpi plugin: the distributed
 * operator record and the agreement step that precedes every collective
 * call, by which every rank raises the same message (messages.h).
 */

#ifndef DMORV_H
#define DMORV_H

#include <climits>
#include <mpi.h>
#include <fftw3-mpi.h>
#include <yapi.h>

#include "../common.h"
#include "../keywords.h"
#include "../messages.h"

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
  long tfirst, tcount;           /* transposed: this rank's slab of the
                                    complex array, whose last two
                                    dimensions are swapped, along the
                                    new last one; else first, count */
  long *tstarts, *tcounts;       /* every rank's, as starts and counts */
  long alloc;                    /* complex elements of FFTW's local array */
  long nevals;
  long serial;                   /* creation number, the same on every
                                    rank: tells operators apart */
  fftw_plan forward_plan;        /* null on ranks outside COMM */
  fftw_plan backward_plan;
  int planned[2];                /* backward, forward: planned on every
                                    rank, those outside COMM included */
  double *workspace;             /* fftw_malloc, 2*alloc doubles, made
                                    when a call cannot run in its own
                                    arrays */
  void *spare;                   /* a real operator: the slab its last
                                    subroutine call released, kept to
                                    serve as a later call's result */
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
  int transposed;                /* forward output and backward input in
                                    FFTW's transposed layout */
  int nthreads;                  /* FFTW's threads in each rank (1 in the
                                    build without threads) */
  long howmany;                  /* transforms at once: the slabs have a
                                    first dimension of this length (when
                                    above 1), FFTW's interleaved howmany */
};

/* Local rank in MPI_COMM_WORLD; raises an error when MPI is not running
   (plain yorick, or mpy on one process, which finalises MPI). */
int dmorv_start();

/* The agreement.  Every collective builtin starts with it, before any
   other exchange, and every rank sends a record of the same size
   whatever it was called for, so that ranks that called different
   builtins, or applied different operators, meet in the same
   MPI_Allreduce and raise the same error instead of waiting for each
   other or mixing their messages.  The record: this rank's fault, the
   builtin, the operator's identity and the job, and a few values of the
   builtin's own; DMORV_ANY in a slot that this rank does not compare. */
enum dmorv_builtin { B_NEW = 1, B_APPLY, B_SCATTER, B_GATHER, B_EXPORT,
                     B_IMPORT };
enum dmorv_slot {
  S_BUILTIN, S_SERIAL, S_REAL, S_PLANNING, S_NRANKS, S_TRANSPOSED,
  S_HOWMANY, S_PLANNED_B,
  S_PLANNED_F, S_DIMS, S_JOB = S_DIMS + MORV_MAX_RANK + 1,
  S_EXTRA, S_COUNT = S_EXTRA + 2 + MORV_MAX_RANK
};
#define DMORV_ANY LONG_MAX
struct dmorv_claim {
  long v[S_COUNT];
};

/* A claim of builtin B with every other slot DMORV_ANY. */
void dmorv_claim_init(dmorv_claim *c, int b);
/* Fills the operator's identity slots of C. */
void dmorv_claim_operator(dmorv_claim *c, const dxform *op);

/* The messages of the agreement when the ranks' claims differ: in the
   operator's identity (ranks that applied different operators, or made
   one with different keywords), in the job, in the builtin's own slots;
   M_NONE where a difference is no fault. */
struct dmorv_mismatch {
  int op, job, extra;
  /* The builtin's keywords: an agreed fault of a row that says what it
     expects is raised with that (not with the value given, which may
     differ between ranks). */
  const morv::keyword_table *keys = nullptr;
};

/* Agrees on FAULT (a message identifier, M_NONE for none; every rank
   raises the message of the lowest rank that found a fault) and
   compares the claims.  Raises on every rank, in this order: different
   builtins; the fault of the lowest faulty rank; the first mismatch of
   WHY.  Returns when all is well. */
void dmorv_agree_or_raise(int fault, const dmorv_claim *c,
                          const dmorv_mismatch *why);

/* A later agreement within one builtin, on a fault alone (the claims
   have been compared): the agreed fault, M_NONE for none. */
int dmorv_agree_fault(int builtin, int fault);

/* Keyboard interrupts.  A rank must never leave a collective call alone
   (the others would wait for it for ever), so a call that exchanges
   between ranks holds the interpreter's alarm from its start
   (dmorv_hold) to its end (dmorv_release), and the ranks agree on
   whether any of them saw Control-C: every agreement above carries it,
   and a call that went through ends with dmorv_any_interrupt.  When any
   rank was interrupted, every rank raises the interrupt
   (dmorv_raise_interrupt), as the interpreter's alarm would.  Every
   error raised while the alarm is held goes through dmorv_raise, which
   gives it back first. */
void dmorv_hold();
void dmorv_release();
/* This rank saw Control-C (the interpreter's handler has set its flag
   and armed its alarm); not collective. */
int dmorv_interrupted_here();
/* Collective: whether any rank has an interrupt pending. */
int dmorv_any_interrupt();
[[noreturn]] void dmorv_raise_interrupt();
[[noreturn]] void dmorv_raise(int msg);

/* Memory checks.  FFTW's own allocator aborts the process when it fails,
   and an allocation of the interpreter raises an error on its rank alone:
   each rank first checks with morv::can_map (memory.h) that what it is
   about to take can be had, and the ranks agree on the outcome.  This
   much room is left for the interpreter beside an array so checked. */
#define DMORV_MARGIN 1048576.0

extern y_userobj_t dxform_class;

/* The operator at argument IARG, or null when it is something else. */
dxform *dmorv_operator(int iarg);

/* The operator's hook for a call (dcall.cpp), and its collective
   planning of one direction on FFTW's array FA (dxform.cpp). */
void eval_dxform(void *addr, int argc);
fftw_plan dmorv_make_plan(dxform *op, int forward, double *fa, int fa_full);
/* This rank's slab of one side (dxform.cpp), and the memory FFTW may
   take while it transforms on rank ME. */
long dmorv_side_dims(const dxform *op, int complex_side, long *out);
double dmorv_transform_need(const dxform *op, int me);

/* The global length that OP's slabs split: the last one of the
   real-space array, or with TRANSPOSED that of the complex array in the
   transposed layout (Yorick's second to last length of the complex
   array). */
long dmorv_split_length(const dxform *op, int transposed);

extern "C" {
void morv_fftw3_mpi_new(int argc);
void morv_fftw3_mpi_scatter(int argc);
void morv_fftw3_mpi_gather(int argc);
void morv_fftw3_mpi_export_wisdom(int argc);
void morv_fftw3_mpi_import_wisdom(int argc);
}

#endif /* DMORV_H */
