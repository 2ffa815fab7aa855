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
#include "runner.h"
#include "threads.h"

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
  /* The operator's workers, before planning or a transform changes
     anything: a thread that cannot be started is an error, not a wait. */
  if (!threads_ready(op->nthreads)) y_error("failed to start threads for FFTW");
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

/* The kinds of plan the planner below makes: the operator's own (by its
   kind and the direction), or a complex one (a staged transform's other
   dimensions). */
enum planner_kind { PLANNER_OWN, PLANNER_COMPLEX };

/* One call of FFTW's planner for OP, for THREADS threads, inside the
   planning bracket, with the memory check before it and the planning
   line around it (PART names a stage, or is null); the plan made, or
   null. */
static fftw_plan run_planner(xform *op, int threads, int forward,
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

static void refuse_plan(int forward)
{
  y_error(forward ? "failed to allocate FFTW plan for forward transform"
                  : "failed to allocate FFTW plan for backward transform");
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

/* ---- Staged plans ----
   A block's rows are about a quarter of a megabyte, so that they and
   their spectra stay in a core's second-level cache (blocks eight times
   as large, or shared by the threads of FFTW's own loops, were measured
   slower); blocks are even in size (the last
   may be shorter) and a multiple of 4 rows when there are that many, so
   that every block's spectrum starts on FFTW's alignment. */
static const long block_budget = 262144;

void free_stages(stage_plans *s)
{
  for (int f = 0; f < 2; ++f) {
    for (int t = 0; t < 2; ++t) {
      if (s->rows[f][t] != nullptr) fftw_destroy_plan(s->rows[f][t]);
      s->rows[f][t] = nullptr;
    }
    if (s->cols[f] != nullptr) fftw_destroy_plan(s->cols[f]);
    s->cols[f] = nullptr;
  }
  if (s->buffer != nullptr) fftw_free(s->buffer);
  s->buffer = nullptr;
  s->made = 0;
}

/* The layout of the blocks of OP's padded rows. */
static void lay_out_blocks(const xform *op, stage_plans *s)
{
  long p1 = op->dims[1], rows = op->ntot/p1;
  long most = block_budget/(8*p1);
  if (most >= 4) most -= most % 4;
  if (most < 1) most = 1;
  long count = (rows + most - 1)/most;
  long block = (rows + count - 1)/count;
  if (count > 1 && most >= 4) block += (4 - block % 4) % 4;
  count = (rows + block - 1)/block;
  s->block = block;
  s->count = count;
  s->tail = rows - (count - 1)*block;
  /* One run of blocks per thread, at most as many as the pool splits a
     loop into. */
  long slices = op->nthreads < 64 ? op->nthreads : 64;
  s->slices = slices < count ? slices : count;
  /* Each slice's part of the buffer starts on a 64-byte boundary. */
  s->part = (block*p1 + 7)/8*8;
}

void make_stages(xform *op, stage_plans *s)
{
  if (s->made) return;
  if (!threads_ready(op->nthreads)) y_error("failed to start threads for FFTW");
  double *ws = get_workspace(op);
  lay_out_blocks(op, s);
  long rank = op->dims[0], p1 = op->dims[1], h1 = p1/2 + 1;
  if (s->buffer == nullptr) {
    s->buffer = static_cast<double *>(
      fftw_malloc(8*static_cast<size_t>(s->slices*s->part)));
    if (s->buffer == nullptr) y_error("failed to allocate FFTW workspace");
    std::memset(s->buffer, 0, 8*static_cast<size_t>(s->slices*s->part));
  }
  unsigned flags = FFTW_DESTROY_INPUT | morv::planner_rigour(op->planning);
  /* Every block's spectrum starts a multiple of the first's offset from
     the workspace; plans that must serve offsets off FFTW's alignment
     are made for unaligned arrays. */
  unsigned row_flags = flags;
  if (s->count > 1 && fftw_alignment_of(ws + 2*h1*s->block) != 0) {
    row_flags |= FFTW_UNALIGNED;
  }
  /* The rows: transforms of length p1, BLOCK (or TAIL) of them, from
     the buffer's rows into the spectrum's and back, on one thread (each
     slice runs them on its own part of the buffer). */
  for (int f = 1; f >= 0; --f) {
    for (int t = 0; t < 2; ++t) {
      long count = t ? s->tail : s->block;
      if (s->rows[f][t] != nullptr || (t && s->tail == s->block)) continue;
      guru_dims g;
      g.rank = g.howmany = 1;
      g.dims[0].n = p1;
      g.dims[0].is = g.dims[0].os = 1;
      g.batch[0].n = count;
      g.batch[0].is = f ? p1 : h1;
      g.batch[0].os = f ? h1 : p1;
      double *in = f ? s->buffer : ws, *out = f ? ws : s->buffer;
      s->rows[f][t] = run_planner(op, 1, f, PLANNER_OWN, "rows", &g, in, out,
                                  row_flags);
      if (s->rows[f][t] == nullptr) refuse_plan(f);
    }
  }
  /* The other dimensions: complex transforms in place on the spectrum,
     the spectrum's first dimension (h1 long) and the batch dimensions
     as the loops around them. */
  guru_dims g;
  g.rank = 0;
  g.howmany = 0;
  ptrdiff_t stride[MORV_MAX_RANK + 2];
  stride[1] = 1;
  for (long d = 2; d <= rank + 1; ++d) {
    stride[d] = stride[d - 1]*(d - 1 == 1 ? h1 : op->dims[d - 1]);
  }
  for (long d = rank; d >= 1; --d) {
    fftw_iodim64 io;
    io.n = d == 1 ? h1 : op->dims[d];
    io.is = io.os = stride[d];
    if (d >= 2 && transformed(op, d)) g.dims[g.rank++] = io;
    else g.batch[g.howmany++] = io;
  }
  for (int f = 1; f >= 0 && g.rank > 0; --f) {
    if (s->cols[f] != nullptr) continue;
    s->cols[f] = run_planner(op, op->nthreads, f, PLANNER_COMPLEX,
                             "other dimensions", &g, ws, ws, flags);
    if (s->cols[f] == nullptr) refuse_plan(f);
  }
  s->made = 1;
}
