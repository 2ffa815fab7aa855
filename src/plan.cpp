/*
 * plan.cpp --
 *
 * The workspace and the FFTW plans of a transform operator.
 */

#include <cstdint>
#include <cstring>

#include "hold.h"
#include "morv.h"

using morv::hold_fp_traps;
using morv::release_fp_traps;

double *get_workspace(xform *op)
{
  if (op->workspace == nullptr) {
    size_t bytes = 8*static_cast<size_t>(op->wsize);
    void *ws = fftw_malloc(bytes);
    if (ws == nullptr) y_error("failed to allocate FFTW workspace");
    /* A measuring planner computes on its arrays: give it zeros rather
       than whatever the allocator left. */
    std::memset(ws, 0, bytes);
    op->workspace = static_cast<double *>(ws);
  }
  return op->workspace;
}

fftw_plan get_plan(xform *op, int forward, plan_layout layout)
{
  fftw_plan *slot = forward ? op->forward_plan : op->backward_plan;
  if (slot[layout] == nullptr) create_plan(op, forward, layout);
  return slot[layout];
}

/* Planner flags: the input may always be destroyed; FFTW_UNALIGNED for the
   layouts that serve arrays off FFTW's alignment. */
static unsigned plan_flags(const xform *op, plan_layout layout)
{
  static const unsigned rigour[4] = {
    FFTW_ESTIMATE, FFTW_MEASURE, FFTW_PATIENT, FFTW_EXHAUSTIVE};
  unsigned flags = FFTW_DESTROY_INPUT | rigour[op->planning];
  if (layout == PLAN_OUT_UNALIGNED || layout == PLAN_IN_UNALIGNED) {
    flags |= FFTW_UNALIGNED;
  }
  return flags;
}

/* A pushed scratch block of BYTES, 64-byte aligned and cleared; released
   when dropped or when an error unwinds the stack. */
static double *push_aligned_scratch(size_t bytes)
{
  char *raw = static_cast<char *>(ypush_scratch(bytes + 64, nullptr));
  uintptr_t gap = (64 - reinterpret_cast<uintptr_t>(raw) % 64) % 64;
  double *p = reinterpret_cast<double *>(raw + gap);
  std::memset(p, 0, bytes);
  return p;
}

/* Planning never touches the caller's data nor a workspace that holds
   an evaluation's input: FFTW_ESTIMATE neither reads nor writes its
   arrays, so a small aligned buffer stands for them; the measuring
   rigours plan on a scratch block, except the in-place plans of an
   aligned operator, made on the very workspace they run on (which holds
   nothing between evaluations, and is not yet filled when they are
   made). */
void create_plan(xform *op, int forward, plan_layout layout)
{
  int rank = static_cast<int>(op->dims[0]);
  int shape[MORV_MAX_RANK];
  for (int i = 0; i < rank; ++i) {
    shape[i] = static_cast<int>(op->dims[rank - i]);
  }
  unsigned flags = plan_flags(op, layout);
  int in_place = (layout == PLAN_IN || layout == PLAN_IN_UNALIGNED);

  alignas(64) double small[8] = {0.0};
  double *in, *out;
  int scratch = 0;
  if (op->planning == 0) {
    in = small;
    out = in_place ? small : small + 4;
  } else if (in_place && op->align) {
    in = out = get_workspace(op);
  } else {
    size_t bytes = 8*static_cast<size_t>(op->wsize);
    in = push_aligned_scratch(in_place ? bytes : 2*bytes);
    out = in_place ? in : in + op->wsize;
    scratch = 1;
  }

  fenv_t saved;
  fftw_plan plan;
  hold_fp_traps(&saved);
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
  release_fp_traps(&saved);

  (forward ? op->forward_plan : op->backward_plan)[layout] = plan;
  if (plan == nullptr) {
    y_error(forward ? "failed to allocate FFTW plan for forward transform"
                    : "failed to allocate FFTW plan for backward transform");
  }
  if (scratch) yarg_drop(1);
}
