/*
 * eval.cpp --
 *
 * Plans, workspace and evaluation of a transform operator: op(a),
 * op(a, job) and the subroutine form op, a.
 */

#include <cfenv>
#include <cstring>
#if defined(__x86_64__) && defined(__SSE2__)
#include <xmmintrin.h>
#endif
#include <pstdlib.h>

#include "kernels.h"
#include "morv.h"
#include "threads.h"

using morv::scale_x_to_d;
using morv::scale_x_to_z;
using morv::zpad_r2h;

/* Yorick traps floating-point exceptions with a long jump out of the
   running code.  FFTW must never be left half-way (its planner keeps
   bookkeeping, and a direct-input transform may already have destroyed
   the caller's array), so the traps are held around planning and
   transforms: Inf and NaN then propagate into the result, as in any FFT
   library, and the interpreter's environment is given back afterwards.
   Nothing between hold and release may raise an interpreter error.

   Planning holds the whole environment (the planner may compute its
   twiddle factors in x87 long double).  Transforms and kernels run at
   every call, where feholdexcept and fesetenv would cost more than a
   small transform; on x86-64 their double arithmetic is SSE only, so
   holding the SSE control register is enough there. */
static void hold_fp_traps(fenv_t *saved)
{
  feholdexcept(saved);
}

static void release_fp_traps(const fenv_t *saved)
{
  feclearexcept(FE_ALL_EXCEPT);
  fesetenv(saved);
}

#if defined(__x86_64__) && defined(__SSE2__)
typedef unsigned fp_state;
static const unsigned mxcsr_masks = 0x1F80u;  /* all exceptions masked */
static const unsigned mxcsr_flags = 0x003Fu;  /* sticky exception flags */
static inline void hold_transform_traps(fp_state *saved)
{
  *saved = _mm_getcsr();
  _mm_setcsr((*saved | mxcsr_masks) & ~mxcsr_flags);
}
static inline void release_transform_traps(const fp_state *saved)
{
  _mm_setcsr(*saved);
}
#else
typedef fenv_t fp_state;
static inline void hold_transform_traps(fp_state *saved)
{
  hold_fp_traps(saved);
}
static inline void release_transform_traps(const fp_state *saved)
{
  release_fp_traps(saved);
}
#endif

/* Planner flags: the input may always be destroyed; unaligned arrays
   unless the plan runs in place on the aligned workspace. */
static unsigned plan_flags(const xform *op)
{
  static const unsigned rigour[4] = {
    FFTW_ESTIMATE, FFTW_MEASURE, FFTW_PATIENT, FFTW_EXHAUSTIVE};
  unsigned flags = FFTW_DESTROY_INPUT | rigour[op->planning];
  if (!op->align) flags |= FFTW_UNALIGNED;
  return flags;
}

void create_plan(xform *op, int forward)
{
  int rank = static_cast<int>(op->dims[0]);
  int shape[MORV_MAX_RANK];
  for (int i = 0; i < rank; ++i) {
    shape[i] = static_cast<int>(op->dims[rank - i]);
  }
  unsigned flags = plan_flags(op);

  size_t bytes = 8*static_cast<size_t>(op->wsize);
  if (op->workspace == nullptr) {
    void *ws = op->align ? fftw_malloc(bytes) : p_malloc(bytes);
    op->workspace = static_cast<double *>(ws);
    if (ws == nullptr) y_error("failed to allocate FFTW workspace");
    /* A measuring planner computes on its arrays: give it zeros rather
       than whatever the allocator left. */
    std::memset(ws, 0, bytes);
  }

  /* Planning never touches the caller's data. */
  double small[4] = {0.0, 0.0, 0.0, 0.0};
  double *in, *out;
  int scratch = 0;
  if (op->align) {
    in = out = op->workspace;
  } else if (op->planning == 0) {
    /* FFTW_ESTIMATE neither reads nor writes the arrays: two distinct
       pointers make the plan out of place. */
    in = small;
    out = small + 2;
  } else {
    in = static_cast<double *>(ypush_scratch(2*bytes, nullptr));
    std::memset(in, 0, 2*bytes);
    out = in + op->wsize;
    scratch = 1;
  }

  fenv_t saved;
  fftw_plan plan;
  hold_fp_traps(&saved);
  threads_plan_begin(op->nthreads);
  if (op->real) {
    plan = forward
      ? fftw_plan_dft_r2c(rank, shape, in,
                          reinterpret_cast<fftw_complex *>(out), flags)
      : fftw_plan_dft_c2r(rank, shape,
                          reinterpret_cast<fftw_complex *>(in), out, flags);
  } else {
    plan = fftw_plan_dft(rank, shape, reinterpret_cast<fftw_complex *>(in),
                         reinterpret_cast<fftw_complex *>(out),
                         forward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
  }
  threads_plan_end();
  release_fp_traps(&saved);

  if (forward) {
    op->forward_plan = plan;
    if (plan == nullptr) {
      y_error("failed to allocate FFTW plan for forward transform");
    }
  } else {
    op->backward_plan = plan;
    if (plan == nullptr) {
      y_error("failed to allocate FFTW plan for backward transform");
    }
  }
  if (scratch) yarg_drop(1);
}

static fftw_complex *as_complex(void *p)
{
  return static_cast<fftw_complex *>(p);
}

static void scale_in_place(double *x, long count, double s)
{
  if (s != 1.0) {
    for (long k = 0; k < count; ++k) x[k] *= s;
  }
}

enum transform_mode { C2C, R2C, C2R };

void eval_xform(void *addr, int argc)
{
  xform *op = static_cast<xform *>(addr);

  /* Call form and job. */
  int forward = 1, scaled = 0;
  if (argc == 2) {
    int jt = yarg_typeid(0);
    if (jt >= Y_CHAR && jt <= Y_LONG) {
      if (yarg_rank(0) != 0) y_error("bad job");
      switch (static_cast<int>(ygets_l(0))) {
      case 0: break;
      case 1: forward = 0; break;
      case 2: forward = 0; scaled = 1; break;
      case 3: scaled = 1; break;
      default: y_error("bad job");
      }
    } else if (jt != Y_VOID) {
      y_error("bad job");
    }
    yarg_drop(1);
  } else if (argc != 1) {
    y_error("syntax: op(a) or op(a, job) with op the MORV operator");
  }

  /* In-place rules: a variable passed to the subroutine form receives
     the result; a temporary may be overwritten. */
  long target = yget_ref(0);
  int overwritable;
  if (yarg_subroutine()) {
    if (target < 0) {
      y_error("when called as a subroutine, argument must be a simple "
              "variable, not a temporary expression");
    }
    overwritable = 1;
  } else {
    overwritable = (target < 0 && yarg_scratch(0)) ? 1 : 0;
    target = -1;
  }

  if (yarg_typeid(0) > Y_COMPLEX) y_error("invalid non-numerical data type");
  long m = 0;
  long dims[MORV_DIMLIST_SIZE];
  int t = -1;
  void *in = ygeta_any(0, &m, dims, &t);
  if (t < Y_CHAR || t > Y_COMPLEX) y_error("invalid non-numerical data type");

  transform_mode mode = !op->real ? C2C : (forward ? R2C : C2R);
  if (mode == R2C && t == Y_COMPLEX) {
    y_error("invalid complex input for forward real-complex transform");
  }

  long in_first = dims[0] >= 1 ? dims[1] : 0;
  setup_dimlist(op, dims, forward);
  long out_first = dims[0] >= 1 ? dims[1] : 0;

  if (m == 1) {
    /* One element: its transform is itself, converted. */
    if (mode == C2R) ygeta_d(0, nullptr, nullptr);
    else ygeta_z(0, nullptr, nullptr);
  } else {
    fftw_plan plan = forward ? op->forward_plan : op->backward_plan;
    if (plan == nullptr) {
      create_plan(op, forward);
      plan = forward ? op->forward_plan : op->backward_plan;
    }
    double s = scaled ? op->scale : 1.0;
    double *ws = op->workspace;
    int direct = !op->align && overwritable
      && t == (mode == R2C ? Y_DOUBLE : Y_COMPLEX);
    fp_state saved;

    if (op->align) {
      if (mode == C2C) {
        hold_transform_traps(&saved);
        scale_x_to_z[t](ws, in, m, s);
        fftw_execute(plan);
        release_transform_traps(&saved);
        if (overwritable && t == Y_COMPLEX) {
          /* The input's own storage receives the result; for a variable
             that is the variable itself, so nothing is stored back. */
          std::memcpy(in, ws, 16*static_cast<size_t>(m));
          target = -1;
        } else {
          yarg_drop(1);
          double *out = ypush_z(dims);
          std::memcpy(out, ws, 16*static_cast<size_t>(m));
        }
      } else if (mode == R2C) {
        hold_transform_traps(&saved);
        zpad_r2h[t](ws, in, in_first, m, s);
        fftw_execute(plan);
        release_transform_traps(&saved);
        yarg_drop(1);
        double *out = ypush_z(dims);
        std::memcpy(out, ws, 8*static_cast<size_t>(op->wsize));
      } else {
        hold_transform_traps(&saved);
        scale_x_to_z[t](ws, in, m, s);
        fftw_execute(plan);
        release_transform_traps(&saved);
        double *out = ypush_d(dims);
        /* Real row r of out_first values starts at double r*2*in_first. */
        long rows = m/in_first;
        for (long r = 0; r < rows; ++r) {
          std::memcpy(out + r*out_first, ws + r*2*in_first,
                      8*static_cast<size_t>(out_first));
        }
      }
    } else {
      /* Out-of-place plans, run on new arrays.  With direct input the
         result is pushed before the input is scaled, so that a failed
         allocation leaves the input untouched. */
      double *src;
      double *out;
      if (direct) {
        out = (mode == C2R) ? ypush_d(dims) : ypush_z(dims);
        src = static_cast<double *>(in);
        hold_transform_traps(&saved);
        scale_in_place(src, (mode == R2C) ? m : 2*m, s);
      } else {
        hold_transform_traps(&saved);
        if (mode == R2C) scale_x_to_d[t](ws, in, m, s);
        else scale_x_to_z[t](ws, in, m, s);
        release_transform_traps(&saved);
        yarg_drop(1);
        out = (mode == C2R) ? ypush_d(dims) : ypush_z(dims);
        src = ws;
        hold_transform_traps(&saved);
      }
      if (mode == C2C) {
        fftw_execute_dft(plan, as_complex(src), as_complex(out));
      } else if (mode == R2C) {
        fftw_execute_dft_r2c(plan, src, as_complex(out));
      } else {
        fftw_execute_dft_c2r(plan, as_complex(src), out);
      }
      release_transform_traps(&saved);
    }
  }

  ++op->nevals;
  if (target >= 0) yput_global(target, 0);
}
