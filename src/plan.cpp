/*
 * plan.cpp --
 *
 * The workspace and the FFTW plans of a transform operator.
 */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "feedback.h"
#include "guard.h"
#include "morv.h"
#include "r2r.h"
#include "plan.h"
#include "runner.h"
#include "threads.h"
#include "messages.h"

double *get_workspace(xform *op)
{
  if (op->workspace == nullptr) {
    size_t bytes = 8*static_cast<size_t>(op->wsize);
    void *ws = fftw_malloc(bytes);
    if (ws == nullptr) morv::raise_message(M_NO_WORKSPACE);
    /* A measuring planner computes on its arrays: give it zeros rather
       than whatever the allocator left. */
    std::memset(ws, 0, bytes);
    op->workspace = static_cast<double *>(ws);
  }
  return op->workspace;
}

fftw_plan get_plan(xform *op, int forward, plan_layout layout)
{
  /* The operator's workers, before planning or a transform changes
     anything: a thread that cannot be started is an error, not a wait. */
  if (!threads_ready(op->nthreads)) morv::raise_message(M_THREADS);
  fftw_plan *slot = forward ? op->forward_plan : op->backward_plan;
  if (slot[layout] == nullptr) create_plan(op, forward, layout);
  return slot[layout];
}

/* Planner flags: the input may always be destroyed; FFTW_UNALIGNED for the
   layouts that serve arrays off FFTW's alignment. */
static unsigned plan_flags(const xform *op, plan_layout layout)
{
  unsigned flags = FFTW_DESTROY_INPUT | morv::planner_rigour(op->planning);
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
static void plan_dims(const xform *op, int forward, int in_place,
                      guru_dims *g)
{
  long rank = op->dims[0];
  long h = halved_dim(op);
  ptrdiff_t sr = 1, sc = 1;   /* strides of the real and complex arrays */
  ptrdiff_t real_s[MORV_MAX_RANK + 1], cplx_s[MORV_MAX_RANK + 1];
  for (long k = 1; k <= rank; ++k) {
    real_s[k] = sr;
    cplx_s[k] = sc;
    sr *= op->dims[k];
    sc *= (op->real && k == h) ? op->dims[k]/2 + 1 : op->dims[k];
  }
  if (op->real && in_place) {
    for (long k = 1; k <= rank; ++k) real_s[k] = (k == 1) ? 1 : 2*cplx_s[k];
  }
  g->rank = g->howmany = 0;
  long t = 0;   /* transformed dimensions from the slowest one on */
  for (long k = 1; k <= rank; ++k) t += transformed(op, k);
  for (long k = rank; k >= 1; --k) {
    fftw_iodim64 d;
    d.n = op->dims[k];
    if (!op->real) {
      d.is = d.os = cplx_s[k];
    } else if (forward) {
      d.is = real_s[k];
      d.os = cplx_s[k];
    } else {
      d.is = cplx_s[k];
      d.os = real_s[k];
    }
    if (!transformed(op, k)) {
      g->batch[g->howmany++] = d;
      continue;
    }
    if (op->r2r) {
      int kind = kind_of(op, t);
      if (!forward) kind = morv::r2r_info(kind).inverse;
      g->kinds[g->rank] = morv::r2r_info(kind).fftw;
    }
    --t;
    g->dims[g->rank++] = d;
  }
}

/* What a planning line says: kind and direction, the dimensions, the
   transformed ones when not all, the rigour, the threads and the limit,
   such as "complex forward 2048x2048, patient (planning=2), 1 thread". */
static void describe_planning(const xform *op, int threads, int forward,
                              char *text, size_t size)
{
  static const char *const rigour[4] = {"estimate", "measure", "patient", "exhaustive"};
  size_t n = 0;
  auto add = [&](const char *format, auto... values) {
    if (n < size) n += std::snprintf(text + n, size - n, format, values...);
  };
  if (op->r2r) {
    long count = op->along[0] < 0 ? op->dims[0] : op->along[0];
    for (long i = 1; i <= count; ++i) {
      int kind = kind_of(op, i);
      if (!forward) kind = morv::r2r_info(kind).inverse;
      add("%s%s", i > 1 ? "," : "", morv::r2r_info(kind).name);
    }
    add("%s", " ");
  } else {
    add("%s %s ", op->real ? "real" : "complex", forward ? "forward" : "backward");
  }
  for (long i = 1; i <= op->dims[0]; ++i) add(i > 1 ? "x%ld" : "%ld", op->dims[i]);
  if (op->dims[0] == 0) add("%s", "scalar");
  if (op->along[0] > 0) {
    add("%s", " along ");
    for (long i = 1; i <= op->along[0]; ++i) add(i > 1 ? ",%ld" : "%ld", op->along[i]);
  }
  add(", %s (planning=%d), %d thread%s", rigour[op->planning & 3], op->planning,
      threads, threads > 1 ? "s" : "");
  if (op->timelimit >= 0) add(", within %g s", op->timelimit);
}


/* One call of FFTW's planner for OP, for THREADS threads, inside the
   planning bracket, with the memory check before it and the planning
   line around it (PART names a stage, or is null); the plan made, or
   null. */
fftw_plan run_planner(xform *op, int threads, int forward,
                             planner_kind kind, const char *part,
                             const guru_dims *g, double *in, double *out,
                             unsigned flags)
{
  check_planner_memory(op, forward);
  morv::planning_note note;
  int level = morv::feedback_level(op->verbose);
  if (level > 0) {
    char what[240];
    describe_planning(op, threads, forward, what, sizeof what);
    if (part != nullptr) {
      size_t n = std::strlen(what);
      std::snprintf(what + n, sizeof what - n, ", %s", part);
    }
    morv::feedback_begin(&note, level, what);
  }
  fftw_plan plan;
  morv::planning_guard guard;
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  morv::enter_planning(&guard);
  threads_plan_begin(threads);
  fftw_set_timelimit(op->timelimit < 0 ? FFTW_NO_TIMELIMIT : op->timelimit);
  fftw_complex *zin = reinterpret_cast<fftw_complex *>(in);
  fftw_complex *zout = reinterpret_cast<fftw_complex *>(out);
  if (kind == PLANNER_COMPLEX || (!op->r2r && !op->real)) {
    plan = fftw_plan_guru64_dft(g->rank, g->dims, g->howmany, g->batch, zin,
                                zout, forward ? FFTW_FORWARD : FFTW_BACKWARD,
                                flags);
  } else if (op->r2r) {
    plan = fftw_plan_guru64_r2r(g->rank, g->dims, g->howmany, g->batch, in, out,
                                g->kinds, flags);
  } else if (forward) {
    plan = fftw_plan_guru64_dft_r2c(g->rank, g->dims, g->howmany, g->batch, in,
                                    zout, flags);
  } else {
    plan = fftw_plan_guru64_dft_c2r(g->rank, g->dims, g->howmany, g->batch, zin,
                                    out, flags);
  }
  fftw_set_timelimit(FFTW_NO_TIMELIMIT);
  threads_plan_end();
  morv::leave_planning(&guard);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  op->plan_time = (t1.tv_sec - t0.tv_sec) + 1e-9*(t1.tv_nsec - t0.tv_nsec);
  if (level > 0) morv::feedback_end(&note, op->plan_time);
  if (plan != nullptr) op->last_plan = plan;
  return plan;
}

void refuse_plan(int forward)
{
  morv::raise_message(forward ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN);
}

void create_plan(xform *op, int forward, plan_layout layout)
{
  int in_place = (layout == PLAN_IN || layout == PLAN_IN_UNALIGNED);
  guru_dims g;
  plan_dims(op, forward, in_place, &g);
  unsigned flags = plan_flags(op, layout);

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
  fftw_plan plan = run_planner(op, op->nthreads, forward, PLANNER_OWN, nullptr,
                               &g, in, out, flags);
  (forward ? op->forward_plan : op->backward_plan)[layout] = plan;
  if (plan == nullptr) refuse_plan(forward);
  if (scratch) yarg_drop(1);
}
