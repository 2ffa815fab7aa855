/*
 * dcall.cpp --
 *
 * A call of a distributed operator on each rank's slab: the local checks,
 * the agreement between ranks, where the transform runs, and fill,
 * transform and copy-out inside one transform bracket.
 */

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pstdlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../call.h"
#include "../checked.h"
#include "../execute.h"
#include "../guard.h"
#include "../interp.h"
#include "../keywords.h"
#include "../kernels.h"
#include "../memory.h"
#include "../threads.h"
#include "../wisdom.h"
#include "dmorv.h"

/* The counts and displacements of a gathered operator's slabs, as MPI's
   int lists, in scratch on the stack (dropped by the caller). */
static int *gathered_counts(const dxform *op)
{
  int *counts = static_cast<int *>(ypush_scratch(2*sizeof(int)*op->nprocs,
                                                 nullptr));
  int *displs = counts + op->nprocs;
  for (int r = 0; r < op->nprocs; ++r) {
    counts[r] = static_cast<int>(op->counts[r]);
    displs[r] = static_cast<int>(op->counts[r] ? op->starts[r] : 0);
  }
  return counts;
}

/* Collective, for a gathered operator, inside the call's bracket: the
   slabs (one complex value per index of the last dimension) go to rank
   0, which transforms them with PLAN and sends the result back.  COUNTS
   from gathered_counts. */
static void transform_gathered(const dxform *op, fftw_plan plan, double *fa,
                               const int *counts)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  const int *displs = counts + op->nprocs;
  MPI_Datatype z;
  MPI_Type_contiguous(2, MPI_DOUBLE, &z);
  MPI_Type_commit(&z);
  MPI_Gatherv(fa, counts[me], z, op->whole, counts, displs, z, 0,
              MPI_COMM_WORLD);
  if (me == 0) fftw_execute(plan);
  MPI_Scatterv(op->whole, counts, displs, z, fa, counts[me], z, 0,
               MPI_COMM_WORLD);
  MPI_Type_free(&z);
}

/* Where a call's transform runs.  FFTW's in-place plan runs on any array
   of its local size (op->alloc complex values) with FFTW's alignment:
   the caller's own complex slab when it may be overwritten, else the
   result when it is complex, else the operator's workspace, made at the
   first call that needs it.  In the usual case (the split lengths even
   among the ranks, FFTW's local size is the slab's), op, s runs in the
   variable's own storage and a function call in its result, without a
   copy. */
enum run_place { RUN_NONE, RUN_INPUT, RUN_RESULT, RUN_WORKSPACE };

/* A call: its job and form, its argument, and where it runs. */
struct call_args {
  morv::call_job j;      /* the job */
  morv::call_target who; /* the variable receiving the result, and who
                            holds the slab */
  int type;          /* Yorick type of the slab, Y_VOID for nil */
  long m;            /* element count of the slab */
  void *in;
  transform_mode mode;
  long in_n, out_n;  /* counts of the input's and the result's slabs
                        along the last dimension (they differ in the
                        transposed layout) */
  long out_dims[MORV_MAX_RANK + 2];
  long m_out;        /* element count of the result */
  run_place place;
  int into_input;    /* the slab's own storage receives the result */
  double *fa;        /* the array FFTW runs on */
  double *out;       /* the pushed result, null when the slab is it */
};

/* The local checks of a call: job, form and argument.  Returns a fault,
   M_NONE when the call is good. */
static int read_call(const dxform *op, int argc, call_args *c)
{
  c->j = {0, 1, 0};
  c->who = {-1, 0, 0};
  c->type = Y_VOID;
  c->m = 0;
  c->in = nullptr;
  c->mode = C2C;
  c->in_n = c->out_n = c->m_out = 0;
  c->place = RUN_NONE;
  c->into_input = 0;
  c->fa = c->out = nullptr;
  int fault = morv::read_job(argc, &c->j);
  if (fault != M_NONE) return fault;
  int slab = argc - 1;
  fault = morv::read_target(slab, &c->who);
  if (fault != M_NONE) return fault;
  c->mode = !op->real ? C2C : (c->j.forward ? R2C : C2R);
  long want[MORV_MAX_RANK + 2];
  c->in_n = dmorv_side_dims(op, !c->j.forward, want);
  c->out_n = dmorv_side_dims(op, c->j.forward, c->out_dims);
  c->m_out = c->out_n;
  for (long i = 1; i < c->out_dims[0]; ++i) c->m_out *= c->out_dims[i];
  int t = yarg_typeid(slab);
  if (t == Y_VOID) {
    /* nil is the empty slab, and only that. */
    return c->in_n == 0 ? M_NONE : M_DIMLIST;
  }
  if (t > Y_COMPLEX) return M_TYPE;
  if (c->mode == R2C && t == Y_COMPLEX) return M_COMPLEX_R2C;
  if (c->in_n == 0) return M_DIMLIST;
  long dims[MORV_DIMLIST_SIZE];
  c->in = ygeta_any(slab, &c->m, dims, &c->type);
  if (dims[0] != want[0]) return M_DIMLIST;
  for (long i = 1; i <= want[0]; ++i) {
    if (dims[i] != want[i]) return M_DIMLIST;
  }
  return M_NONE;
}

/* The operator's workspace, cleared (a rank's transposes may read parts
   that its own slab does not fill); 0 when fftw_malloc fails. */
static int make_workspace(dxform *op)
{
  size_t bytes = 16*static_cast<size_t>(op->alloc);
  op->workspace = static_cast<double *>(fftw_malloc(bytes));
  if (op->workspace == nullptr) return 0;
  morv::advise_huge_pages(op->workspace, bytes);
  std::memset(op->workspace, 0, bytes);
  return 1;
}

/* Chooses where the call runs and makes what it needs, once their memory
   and that of FFTW's transform buffers have been found free: the result,
   pushed on top of the arguments (nil for an empty slab), and the
   workspace.  Returns a fault, M_NONE when all is made. */
static int prepare_call(dxform *op, call_args *c)
{
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  int member = op->comm != MPI_COMM_NULL;
  long rank = op->dims[0];
  int push = c->out_n > 0;     /* the result is a new array */
  if (c->in_n == 0 && c->out_n == 0) {
    c->place = (member && !op->gathered) ? RUN_WORKSPACE : RUN_NONE;
  } else {
    /* Complex values that the input array, or the result, can give
       FFTW. */
    long in_room = c->type == Y_COMPLEX ? c->m : 0;
    long out_room = c->mode == C2R ? 0 : c->m_out;
    int input_ok = !op->gathered && in_room > 0 && op->alloc <= in_room
      && morv::fftw_aligned(c->in);
    /* A complex result has the input's shape unless the layout swaps
       two lengths that differ, or splits them differently. */
    int same_shape = c->in_n == c->out_n
      && (!op->transposed || op->dims[rank] == op->dims[rank - 1]);
    if (c->mode == C2C && c->type == Y_COMPLEX && c->who.inplace_ok
        && c->in_n > 0 && same_shape) {
      c->place = input_ok ? RUN_INPUT : RUN_WORKSPACE;
      c->into_input = 1;
      push = 0;
    } else if (c->mode == C2R) {
      c->place = (input_ok && c->who.own) ? RUN_INPUT : RUN_WORKSPACE;
    } else {
      c->place = (!op->gathered && out_room > 0 && op->alloc <= out_room)
        ? RUN_RESULT : RUN_WORKSPACE;
    }
  }
  /* A real operator's spare slab, when it has the result's type and
     shape, is the result: no new array, no fresh pages to clear. */
  int reuse = push && kept_fits(op->spare, c->mode != C2R, c->out_dims);
  double bytes = 0.0;
  if (push && !reuse) {
    bytes = (c->mode == C2R ? 8.0 : 16.0)*static_cast<double>(c->m_out);
  }
  double ws = 0.0;
  if (c->place == RUN_WORKSPACE && op->workspace == nullptr) {
    ws = 16.0*static_cast<double>(op->alloc);
  }
  double need = bytes + ws + dmorv_transform_need(op, me) + DMORV_MARGIN;
  if (!morv::can_map(need)) {
    return morv::can_map(bytes + DMORV_MARGIN) ? M_NO_WORKSPACE : M_NO_RESULT;
  }
  if (ws > 0.0 && !make_workspace(op)) return M_NO_WORKSPACE;
  /* The workers of a threaded plan, started before anything changes. */
  if (member && !op->gathered && !threads_ready(op->nthreads)) return M_THREADS;
  if (push) {
    if (reuse) {
      c->out = push_kept(&op->spare);
    } else {
      c->out = push_uninitialized(c->mode != C2R, c->out_dims);
      morv::advise_huge_pages(c->out, static_cast<size_t>(bytes));
    }
    /* The result serves as FFTW's array only with FFTW's alignment. */
    if (c->place == RUN_RESULT && !morv::fftw_aligned(c->out)) {
      c->place = RUN_WORKSPACE;
      double b = 16.0*static_cast<double>(op->alloc);
      if (op->workspace == nullptr
          && (!morv::can_map(b + dmorv_transform_need(op, me) + DMORV_MARGIN)
              || !make_workspace(op))) {
        return M_NO_WORKSPACE;
      }
    }
  } else if (!c->into_input) {
    ypush_nil();
  }
  c->fa = c->place == RUN_INPUT ? static_cast<double *>(c->in)
    : c->place == RUN_RESULT ? c->out : op->workspace;
  return M_NONE;
}

/* The padded rows of a real transform: row r of LEN doubles in the
   compact array is doubles r*PADDED to r*PADDED+LEN-1 of FFTW's array.
   The copies go straight to memory (streaming stores): FFTW's array
   and the result are far larger than the caches, so the stores skip
   reading the lines they overwrite, which saves a third of the copy's
   traffic.  The rows are split over the operator's threads. */
struct row_copy {
  double *padded_base;       /* FFTW's array, 16-byte aligned */
  double *compact;           /* the slab's doubles or the result's */
  long len, padded;
  double scale;
  int to_padded;             /* 1: compact into padded rows (a fill) */
};

/* Two doubles at a time, from P, into D (16-byte aligned). */
static inline void put_pair(double *d, const double *p, double s, int scaled)
{
#if defined(__SSE2__)
  __m128d v = _mm_loadu_pd(p);
  if (scaled) v = _mm_mul_pd(v, _mm_set1_pd(s));
  _mm_stream_pd(d, v);
#else
  d[0] = scaled ? p[0]*s : p[0];
  d[1] = scaled ? p[1]*s : p[1];
#endif
}

static void fill_rows(long first, long last, void *ctx)
{
  const row_copy *c = static_cast<const row_copy *>(ctx);
  long n = c->len;
  int scaled = c->scale != 1.0;
  for (long r = first; r < last; ++r) {
    double *d = c->padded_base + r*c->padded;
    const double *x = c->compact + r*n;
    long j = 0;
    for (; j + 1 < n; j += 2) put_pair(d + j, x + j, c->scale, scaled);
    /* The tail: the last value of an odd row, then the zero padding. */
    double tail[2] = {0.0, 0.0};
    if (j < n) tail[0] = scaled ? x[j]*c->scale : x[j];
    for (; j < c->padded; j += 2) {
      put_pair(d + j, tail, 1.0, 0);
      tail[0] = 0.0;
    }
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

static void compact_rows(long first, long last, void *ctx)
{
  const row_copy *c = static_cast<const row_copy *>(ctx);
  long n = c->len;
  /* Streaming stores need 16-byte aligned rows in the result. */
  int aligned = (reinterpret_cast<uintptr_t>(c->compact) & 15) == 0
    && (n & 1) == 0;
  for (long r = first; r < last; ++r) {
    double *d = c->compact + r*n;
    const double *x = c->padded_base + r*c->padded;
    if (!aligned) {
      std::memcpy(d, x, 8*static_cast<size_t>(n));
      continue;
    }
    for (long j = 0; j < n; j += 2) put_pair(d + j, x + j, 1.0, 0);
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

/* Moves ROWS rows between the compact array and FFTW's padded one. */
static void copy_rows(const dxform *op, row_copy *rc, long rows)
{
  size_t bytes = 8*static_cast<size_t>(rows)*static_cast<size_t>(rc->padded);
  threads_split(op->nthreads, rows, bytes,
                rc->to_padded ? &fill_rows : &compact_rows, rc);
}

/* Fills FFTW's array from the slab, converted and scaled by S. */
static void fill(const dxform *op, const call_args *c, double s)
{
  if (c->place == RUN_INPUT) {
    morv::scale_in_place(1, c->fa, 2*c->m, s);
  } else if (c->mode == R2C && c->type == Y_DOUBLE) {
    /* Rows of K*n1 values (the components interleaved), each padded to
       K*2*(n1/2+1) doubles. */
    long row = op->howmany*op->dims[1];
    row_copy rc = {c->fa, static_cast<double *>(c->in), row,
                   op->howmany*2*(op->dims[1]/2 + 1), s, 1};
    copy_rows(op, &rc, c->m/row);
  } else if (c->mode == R2C && op->howmany == 1) {
    morv::zpad_r2h[c->type](c->fa, c->in, op->dims[1], c->m, s);
  } else if (c->mode == R2C) {
    long row = op->howmany*op->dims[1];
    long padded = op->howmany*2*(op->dims[1]/2 + 1);
    size_t bytes = morv::type_bytes[c->type];
    const char *src = static_cast<const char *>(c->in);
    for (long r = 0; r < c->m/row; ++r) {
      double *d = c->fa + r*padded;
      morv::scale_x_to_d[c->type](d, src + r*row*bytes, row, s);
      std::memset(d + row, 0, 8*static_cast<size_t>(padded - row));
    }
  } else {
    morv::scale_x_to_z[c->type](c->fa, c->in, c->m, s);
  }
}

/* Hands the transform back: from FFTW's array into the result, or into
   the slab's own storage. */
static void copy_out(const dxform *op, const call_args *c)
{
  long len = op->howmany*op->dims[1];
  long padded = op->howmany*2*(op->dims[1]/2 + 1);
  if (c->mode == C2R) {
    /* Real row r of LEN values (the components interleaved) starts at
       double r*PADDED. */
    row_copy rc = {c->fa, c->out, len, padded, 1.0, 0};
    copy_rows(op, &rc, c->m_out/len);
  } else if (c->place == RUN_WORKSPACE) {
    double *dst = c->into_input ? static_cast<double *>(c->in) : c->out;
    std::memcpy(dst, c->fa, 16*static_cast<size_t>(c->m_out));
  }
}

/* Runs the distributed PLAN in place on FA. */
static void execute(const dxform *op, fftw_plan plan, int forward, double *fa)
{
  fftw_complex *z = reinterpret_cast<fftw_complex *>(fa);
  if (!op->real) fftw_mpi_execute_dft(plan, z, z);
  else if (forward) fftw_mpi_execute_dft_r2c(plan, fa, z);
  else fftw_mpi_execute_dft_c2r(plan, z, fa);
}

void eval_dxform(void *addr, int argc)
{
  dxform *op = static_cast<dxform *>(addr);
  call_args c;
  int fault = read_call(op, argc, &c);
  /* What the call needs is made before the ranks agree, so that a rank
     short of memory raises the same error as the others, before anything
     has changed. */
  if (fault == M_NONE) fault = prepare_call(op, &c);
  dmorv_claim claim;
  dmorv_claim_init(&claim, B_APPLY);
  dmorv_claim_operator(&claim, op);
  claim.v[S_JOB] = fault == M_NONE ? c.j.job : DMORV_ANY;
  dmorv_mismatch why = {M_MPI_OPERATORS_DIFFER, M_MPI_JOB_DIFFERS, M_NONE};
  /* No rank leaves the collective part alone: the alarm is held to the
     end, where the ranks agree on an interrupt. */
  dmorv_hold();
  dmorv_agree_or_raise(fault, &claim, &why);

  int forward = c.j.forward;
  /* Planning is collective: every rank plans together, once per
     direction, also those that hold no plan. */
  if (!op->planned[forward]) {
    int full = c.place == RUN_INPUT;
    fftw_plan made = dmorv_make_plan(op, forward, c.fa, full);
    if (forward) op->forward_plan = made;
    else op->backward_plan = made;
    op->planned[forward] = 1;
    /* A measuring planner needs an array that holds nothing: while the
       call's own array is such (on every rank), the other direction is
       planned on it too, so that its first call needs no planning buffer
       beside its input. */
    int empty = !full;
    MPI_Allreduce(MPI_IN_PLACE, &empty, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (empty && op->planning > 0 && !op->gathered && !op->planned[!forward]) {
      made = dmorv_make_plan(op, !forward, c.fa, 0);
      if (forward) op->backward_plan = made;
      else op->forward_plan = made;
      op->planned[!forward] = 1;
    }
  }
  fftw_plan plan = forward ? op->forward_plan : op->backward_plan;

  double s = c.j.scaled ? op->scale : 1.0;
  /* A transform written into the caller's variable holds the interrupt
     alarm until the variable holds the whole result. */
  int into_slab = c.into_input || c.place == RUN_INPUT;
  /* Everything that may fail comes first; fill, transform and copy then
     run in one transform bracket. */
  const int *counts = op->gathered ? gathered_counts(op) : nullptr;
  morv::transform_guard guard;
  morv::enter_transform(&guard, into_slab);
  if (c.in_n > 0) fill(op, &c, s);
  if (op->gathered) transform_gathered(op, plan, c.fa, counts);
  else if (c.place != RUN_NONE) execute(op, plan, forward, c.fa);
  if (c.out_n > 0) copy_out(op, &c);
  morv::leave_transform(&guard);
  /* Control-C on any rank: as in the serial library, a result that no
     variable receives is dropped and the call not counted, while one
     written into the caller's variable is stored first. */
  int stop = dmorv_any_interrupt();
  if (stop && !c.into_input && c.who.target < 0) dmorv_raise_interrupt();
  if (counts != nullptr) yarg_drop(1);
  if (c.into_input) {
    /* The slab holds the result: it is the value of the call (the job
       above it is dropped), and the variable already holds it. */
    if (argc == 2) yarg_drop(1);
    c.who.target = -1;
  } else {
    /* The result replaces the slab; the job above it is dropped. */
    yarg_swap(0, argc);
    yarg_drop(argc);
  }
  ++op->nevals;
  /* The slab that a real subroutine call replaces, which nobody else
     holds, is kept as the spare for the next call of the other
     direction, whose result has its type and shape. */
  if (op->real && c.who.own && c.who.target >= 0 && c.in_n > 0 && !c.into_input) {
    drop_kept(&op->spare);
    op->spare = keep_variable_array(c.who.target);
  }
  if (c.who.target >= 0) yput_global(c.who.target, 0);
  morv::release_alarm(&guard);
  if (stop) dmorv_raise_interrupt();
  dmorv_release();
}
