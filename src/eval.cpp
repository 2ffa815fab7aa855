/*
 * eval.cpp --
 *
 * Evaluation of a transform operator: op(a), op(a, job) and the
 * subroutine form op, a.
 */

#include <cstdint>
#include <cstring>
#include <sys/mman.h>

#include <play.h>
#include <pstdlib.h>
extern "C" {
#include <ydata.h>
}

#include "hold.h"
#include "kernels.h"
#include "morv.h"
#include "threads.h"

using morv::fp_state;
using morv::hold_interrupts;
using morv::hold_transform_traps;
using morv::release_interrupts;
using morv::release_transform_traps;
using morv::scale_x_to_d;
using morv::scale_x_to_z;
using morv::zpad_r2h;

enum transform_mode { C2C, R2C, C2R };

/* Where an evaluation reads its input and writes its result. */
enum storage_path {
  IN_PLACE,   /* complex input transformed in its own storage */
  DIRECT,     /* FFTW reads the input's storage, writes a new array */
  CONVERTED,  /* the input converted into the new array (complex) or the
                 workspace (real), FFTW writes the new array */
  WORKSPACE   /* align 1: in place in the workspace, copied out into a
                 new array */
};

/* What one evaluation works on, decided before anything is written. */
struct evaluation {
  transform_mode mode;
  int forward;
  double s;          /* scale factor, 1.0 when unscaled */
  int t;             /* input type identifier */
  long m;            /* input element count */
  void *in;          /* input storage */
  long dims[MORV_DIMLIST_SIZE];  /* input, then result dimension list */
  long in_first;     /* first length of the input */
  long out_first;    /* first length of the result */
  int visible;       /* the input is the caller's variable */
};

static fftw_complex *as_complex(void *p)
{
  return static_cast<fftw_complex *>(p);
}

/* The copies and conversions of the paths below.  Each is an item loop
   that threads_split may cut into slices for the operator's threads:
   several cores draw more memory bandwidth than one.  Every item is
   computed exactly as in one pass, so the results do not depend on the
   thread count. */
struct split_copy {
  double *dst;
  const char *src;
  int t;              /* source type identifier, for the conversions */
  long n;             /* row length, for the row loops */
  long dst_row;       /* doubles from one destination row to the next */
  long src_row;       /* doubles from one source row to the next */
  double s;
};

static void split_scale_body(long first, long last, void *ctx)
{
  const split_copy *c = static_cast<const split_copy *>(ctx);
  double *__restrict x = c->dst;
  const double s = c->s;
  for (long k = first; k < last; ++k) x[k] *= s;
}

static void split_to_z_body(long first, long last, void *ctx)
{
  split_copy *c = static_cast<split_copy *>(ctx);
  scale_x_to_z[c->t](c->dst + 2*first, c->src + first*morv::type_bytes[c->t],
                     last - first, c->s);
}

static void split_to_d_body(long first, long last, void *ctx)
{
  split_copy *c = static_cast<split_copy *>(ctx);
  scale_x_to_d[c->t](c->dst + first, c->src + first*morv::type_bytes[c->t],
                     last - first, c->s);
}

/* Items are rows of n reals; a padded row holds 2*(n/2 + 1) doubles. */
static void split_zpad_body(long first, long last, void *ctx)
{
  split_copy *c = static_cast<split_copy *>(ctx);
  zpad_r2h[c->t](c->dst + first*c->dst_row, c->src + first*c->n*morv::type_bytes[c->t],
                 c->n, (last - first)*c->n, c->s);
}

/* Items are rows of n doubles. */
static void split_rows_body(long first, long last, void *ctx)
{
  split_copy *c = static_cast<split_copy *>(ctx);
  const double *src = reinterpret_cast<const double *>(c->src);
  for (long r = first; r < last; ++r) {
    std::memcpy(c->dst + r*c->dst_row, src + r*c->src_row,
                8*static_cast<size_t>(c->n));
  }
}

static void split_copy_body(long first, long last, void *ctx)
{
  split_copy *c = static_cast<split_copy *>(ctx);
  const double *src = reinterpret_cast<const double *>(c->src);
  std::memcpy(c->dst + first, src + first, 8*static_cast<size_t>(last - first));
}

static size_t doubles_bytes(long count)
{
  return 8*static_cast<size_t>(count);
}

/* X[k] *= S for COUNT doubles, nothing at S = 1. */
static void scale_in_place(const xform *op, double *x, long count, double s)
{
  if (s == 1.0) return;
  split_copy c{x, nullptr, 0, 0, 0, 0, s};
  threads_split(op->nthreads, count, doubles_bytes(count), &split_scale_body, &c);
}

/* The input of E, scaled, into DST as complex pairs (real inputs with
   zero imaginary parts). */
static void convert_to_z(const xform *op, const evaluation *e, double *dst)
{
  split_copy c{dst, static_cast<const char *>(e->in), e->t, 0, 0, 0, e->s};
  threads_split(op->nthreads, e->m, doubles_bytes(2*e->m), &split_to_z_body, &c);
}

/* The real input of E, scaled, into DST as doubles. */
static void convert_to_d(const xform *op, const evaluation *e, double *dst)
{
  split_copy c{dst, static_cast<const char *>(e->in), e->t, 0, 0, 0, e->s};
  threads_split(op->nthreads, e->m, doubles_bytes(e->m), &split_to_d_body, &c);
}

/* The real input of E, scaled, into DST in the padded rows of an
   in-place r2c transform. */
static void convert_to_padded(const xform *op, const evaluation *e, double *dst)
{
  long n = e->in_first, rows = e->m/n;
  split_copy c{dst, static_cast<const char *>(e->in), e->t, n, 2*(n/2 + 1), 0,
               e->s};
  threads_split(op->nthreads, rows, doubles_bytes(rows*c.dst_row),
                &split_zpad_body, &c);
}

/* COUNT doubles from SRC into DST. */
static void copy_doubles(const xform *op, double *dst, const double *src,
                         long count)
{
  split_copy c{dst, reinterpret_cast<const char *>(src), 0, 0, 0, 0, 1.0};
  threads_split(op->nthreads, count, doubles_bytes(count), &split_copy_body, &c);
}

/* ROWS rows of N doubles from SRC, SRC_ROW doubles apart, into DST,
   DST_ROW doubles apart. */
static void copy_rows(const xform *op, double *dst, long dst_row,
                      const double *src, long src_row, long n, long rows)
{
  split_copy c{dst, reinterpret_cast<const char *>(src), 0, n, dst_row, src_row,
               1.0};
  threads_split(op->nthreads, rows, doubles_bytes(rows*n), &split_rows_body, &c);
}

/* Who holds the array of the variable of global index INDEX, asked
   before the argument is read (which adds the stack's own reference):
   the variable alone; the variable and other holders (another variable
   by eq_nocopy, a function parameter, a pointer, an object made by save);
   or nobody of its own: the variable is a view made by reshape, whose
   storage belongs to another array. */
enum holders { HELD_ALONE, HELD_SHARED, HELD_VIEW };

static holders variable_holders(long index)
{
  const Symbol *s = &globTab[index];
  if (s->ops != &dataBlockSym) return HELD_SHARED;
  if (s->value.db->ops == &lvalueOps) return HELD_VIEW;
  return s->value.db->references == 0 ? HELD_ALONE : HELD_SHARED;
}

/* Results from this size on get transparent huge pages where the kernel
   offers them on request: the C library maps every block of 32 MiB and
   more afresh, and faulting in a 64 MiB result page by page cost about
   75 ms here, as long as its transform, against 10 ms in huge pages. */
static const size_t huge_result_bytes = 4u << 20;

static void advise_huge_pages(void *data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
  const uintptr_t huge = 2u << 20;
  uintptr_t start = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > start) {
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

/* A new array for the result, without the interpreter's clearing pass:
   every path writes each of its elements. */
static double *push_result(const evaluation *e)
{
  FreeDimension(tmpDims);
  tmpDims = nullptr;
  /* The interpreter's list runs from the slowest dimension to the
     fastest, each node pointing to the next faster one. */
  for (long i = 1; i <= e->dims[0]; ++i) {
    tmpDims = NewDimension(e->dims[i], 1L, tmpDims);
  }
  StructDef *base = (e->mode == C2R) ? &doubleStruct : &complexStruct;
  Array *a = static_cast<Array *>(PushDataBlock(NewArray(base, tmpDims)));
  size_t bytes = static_cast<size_t>(a->type.number)*base->size;
  if (bytes >= huge_result_bytes) advise_huge_pages(a->value.d, bytes);
  return a->value.d;
}

/* FFTW's rule for running a plan on other arrays: their alignment must be
   the planning arrays' one, unless the plan was made with
   FFTW_UNALIGNED. */
static int fftw_aligned(const void *p)
{
  return fftw_alignment_of(static_cast<double *>(const_cast<void *>(p))) == 0;
}

/* With FFTW_ESTIMATE the planner picks far slower plans for aligned 2-D
   complex transforms of 256x256 and more than for unaligned ones
   (512x512: 15.6 ms against 7.6 ms out of place, 14.3 against 3.6 in
   place; 256x256 in place 3.2 ms against 0.83), and for a batch of 1-D
   transforms along the second dimension of a 2-D array (256x4096: 53 ms
   against 24 ms in place); up to 128x128, and for every other rank and
   kind, the aligned plans win (8x8: 0.15 us against 0.43). */
static const long estimate_unaligned_min = 65536;

static int estimate_prefers_unaligned(const xform *op)
{
  return op->planning == 0 && !op->real && op->dims[0] == 2
    && op->ntot >= estimate_unaligned_min;
}

/* The plan for arrays SRC and DST, aligned or not. */
static fftw_plan plan_for(xform *op, int forward, int in_place,
                          const void *src, const void *dst)
{
  int aligned = fftw_aligned(src) && fftw_aligned(dst)
    && !estimate_prefers_unaligned(op);
  plan_layout layout = in_place
    ? (aligned ? PLAN_IN : PLAN_IN_UNALIGNED)
    : (aligned ? PLAN_OUT : PLAN_OUT_UNALIGNED);
  return get_plan(op, forward, layout);
}

/* Runs PLAN, made for OP's thread count, on SRC and DST (the same array
   for an in-place plan); called with the transform traps held. */
static void execute(const xform *op, fftw_plan plan, transform_mode mode,
                    double *src, double *dst)
{
  threads_execution threaded;
  threads_execute_begin(op->nthreads, op->ntot, &threaded);
  if (mode == C2C) {
    fftw_execute_dft(plan, as_complex(src), as_complex(dst));
  } else if (mode == R2C) {
    fftw_execute_dft_r2c(plan, src, as_complex(dst));
  } else {
    fftw_execute_dft_c2r(plan, as_complex(src), dst);
  }
  threads_execute_end(&threaded);
}

/* Which storage the evaluation uses.  OWN: the call may overwrite the
   input's storage (a scratch temporary, or the variable of a subroutine
   call that alone holds its array).  INPLACE_OK: a complex input may
   receive its own transform (a scratch temporary, or any variable of a
   subroutine call: every name sharing it sees the transform). */
static storage_path choose_path(const xform *op, const evaluation *e,
                                int own, int inplace_ok)
{
  if (e->mode == C2C && e->t == Y_COMPLEX && inplace_ok) return IN_PLACE;
  /* A real operator's in-place layout pads the rows of the first
     dimension: with another halved dimension it converts, into its
     aligned workspace, as align 0 does. */
  if (op->align && (e->mode == C2C || halved_dim(op) == 1)) return WORKSPACE;
  int fftw_type = (e->mode == R2C) ? Y_DOUBLE : Y_COMPLEX;
  return (own && !op->align && e->t == fftw_type) ? DIRECT : CONVERTED;
}

/* The interrupt alarm fires one second after the interrupt, and only if
   the interpreter has not reached its next instruction by then: a call
   far shorter than that, as every transform of fewer elements than this
   is (under 0.1 ms), cannot be cut off, and the two system calls of a
   hold (about 1.5 us here) would cost it more than the transform. */
static const long hold_min_elements = 4096;

/* The paths.  Each makes what may fail (result array, plan, workspace)
   before its first write into storage the caller can see, and checks the
   memory for FFTW's own transform buffers once all of those exist:
   FFTW allocates them while it transforms, after the result, and aborts
   the process if it cannot.  H is the
   interrupt hold, taken for long transforms only: a path that writes
   into the caller's variable takes it before its first write there and
   leaves it to the end of the call; the others take it around the
   transform, whose interruption would leave nothing visible changed but
   would cut FFTW off half-way. */
static void hold_if_long(const evaluation *e, morv::interrupt_hold *h)
{
  if (e->m >= hold_min_elements) hold_interrupts(h);
}

static void run_in_place(xform *op, const evaluation *e,
                         morv::interrupt_hold *h)
{
  double *x = static_cast<double *>(e->in);
  fftw_plan plan = plan_for(op, e->forward, 1, x, x);
  check_transform_memory(op);
  hold_if_long(e, h);
  fp_state saved;
  hold_transform_traps(&saved);
  scale_in_place(op, x, 2*e->m, e->s);
  execute(op, plan, C2C, x, x);
  release_transform_traps(&saved);
}

static void run_direct(xform *op, const evaluation *e,
                       morv::interrupt_hold *h)
{
  double *dst = push_result(e);
  double *src = static_cast<double *>(e->in);
  fftw_plan plan = plan_for(op, e->forward, 0, src, dst);
  check_transform_memory(op);
  hold_if_long(e, h);
  fp_state saved;
  hold_transform_traps(&saved);
  scale_in_place(op, src, (e->mode == R2C) ? e->m : 2*e->m, e->s);
  execute(op, plan, e->mode, src, dst);
  release_transform_traps(&saved);
}

/* Complex-to-complex: the input is converted into the new result, which
   FFTW then transforms in place (in-place plans are as fast as out of
   place ones, and much faster for batches along a slow dimension:
   256x4096 along the second, 17 ms against 35 ms).  The real modes
   convert into the workspace and run out of place into the result. */
static void run_converted(xform *op, const evaluation *e,
                          morv::interrupt_hold *h)
{
  fp_state saved;
  if (e->mode == C2C) {
    double *dst = push_result(e);
    fftw_plan plan = plan_for(op, e->forward, 1, dst, dst);
    check_transform_memory(op);
    hold_if_long(e, h);
    hold_transform_traps(&saved);
    convert_to_z(op, e, dst);
    execute(op, plan, C2C, dst, dst);
    release_transform_traps(&saved);
    release_interrupts(h);
    /* The input, beneath the result, is dropped. */
    yarg_swap(0, 1);
    yarg_drop(1);
    return;
  }
  double *ws = get_workspace(op);
  hold_transform_traps(&saved);
  if (e->mode == R2C) convert_to_d(op, e, ws);
  else convert_to_z(op, e, ws);
  release_transform_traps(&saved);
  yarg_drop(1);
  /* Planning here never uses the workspace, which holds the input. */
  double *dst = push_result(e);
  fftw_plan plan = plan_for(op, e->forward, 0, ws, dst);
  check_transform_memory(op);
  hold_if_long(e, h);
  hold_transform_traps(&saved);
  execute(op, plan, e->mode, ws, dst);
  release_transform_traps(&saved);
  release_interrupts(h);
}

static void run_workspace(xform *op, const evaluation *e,
                          morv::interrupt_hold *h)
{
  double *ws = get_workspace(op);
  fftw_plan plan = plan_for(op, e->forward, 1, ws, ws);
  check_transform_memory(op);
  hold_if_long(e, h);
  fp_state saved;
  hold_transform_traps(&saved);
  if (e->mode == R2C) convert_to_padded(op, e, ws);
  else convert_to_z(op, e, ws);
  execute(op, plan, e->mode, ws, ws);
  release_transform_traps(&saved);
  release_interrupts(h);
  if (e->mode != C2R) yarg_drop(1);
  double *dst = push_result(e);
  if (e->mode == C2R) {
    /* Real row r of out_first values starts at double r*2*in_first. */
    copy_rows(op, dst, e->out_first, ws, 2*e->in_first, e->out_first,
              e->m/e->in_first);
  } else {
    long doubles = (e->mode == R2C) ? op->wsize : 2*e->m;
    copy_doubles(op, dst, ws, doubles);
  }
}

void eval_xform(void *addr, int argc)
{
  xform *op = static_cast<xform *>(addr);
  evaluation e;
  morv::interrupt_hold hold;
  hold.active = 0;

  /* Call form and job. */
  int scaled;
  decode_call(argc, &e.forward, &scaled);

  /* A variable passed to the subroutine form receives the result; a
     scratch temporary may be overwritten. */
  long target = yget_ref(0);
  int own, inplace_ok;
  if (yarg_subroutine()) {
    if (target < 0) {
      y_error("when called as a subroutine, argument must be a simple "
              "variable, not a temporary expression");
    }
    /* A complex variable receives its transform in its own storage,
       which every name sharing it then sees; a view's storage belongs to
       another array, which is never written: the view is given a new
       array. */
    holders h = variable_holders(target);
    inplace_ok = (h != HELD_VIEW);
    own = (h == HELD_ALONE);
  } else {
    inplace_ok = own = (target < 0 && yarg_scratch(0)) ? 1 : 0;
    target = -1;
  }

  /* The interpreter refuses what is no array at all (nil, a range, a
     function) with its own message; arrays of strings, pointers or
     structures are refused here. */
  e.m = 0;
  e.t = -1;
  e.in = ygeta_any(0, &e.m, e.dims, &e.t);
  if (e.t < Y_CHAR || e.t > Y_COMPLEX) {
    y_error("invalid non-numerical data type");
  }

  e.mode = !op->real ? C2C : (e.forward ? R2C : C2R);
  if (e.mode == R2C && e.t == Y_COMPLEX) {
    y_error("invalid complex input for forward real-complex transform");
  }

  e.in_first = e.dims[0] >= 1 ? e.dims[1] : 0;
  setup_dimlist(op, e.dims, e.forward);
  e.out_first = e.dims[0] >= 1 ? e.dims[1] : 0;

  e.visible = (target >= 0);
  if (e.m == 1) {
    /* One element: its transform is itself, converted. */
    if (e.mode == C2R) ygeta_d(0, nullptr, nullptr);
    else ygeta_z(0, nullptr, nullptr);
  } else {
    e.s = scaled ? op->scale : 1.0;
    switch (choose_path(op, &e, own, inplace_ok)) {
    case IN_PLACE:
      run_in_place(op, &e, &hold);
      target = -1;   /* the variable's own storage holds the result */
      break;
    case DIRECT: run_direct(op, &e, &hold); break;
    case CONVERTED: run_converted(op, &e, &hold); break;
    case WORKSPACE: run_workspace(op, &e, &hold); break;
    }
  }

  /* An interrupt held over a temporary's transform lands before the call
     counts, so that the call fails as a whole; one held over a write into
     the caller's variable lands once the result is stored. */
  if (!e.visible) release_interrupts(&hold);
  /* A keyboard interrupt that came during the call is raised by the
     interpreter as soon as the call returns, before the function form's
     result is assigned: such a call changes nothing and is not counted. */
  if (e.visible || !p_signalling) ++op->nevals;
  if (target >= 0) yput_global(target, 0);
  release_interrupts(&hold);
}
