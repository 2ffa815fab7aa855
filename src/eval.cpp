/*
 * eval.cpp --
 *
 * Evaluation of a transform operator: op(a), op(a, job) and the
 * subroutine form op, a.
 */

#include <cstdint>
#include <cstring>

#include <play.h>
#include <pstdlib.h>

#include "guard.h"
#include "interp.h"
#include "kernels.h"
#include "stream.h"
#include "memory.h"
#include "morv.h"
#include "runner.h"
#include "threads.h"

using morv::scale_x_to_d;
using morv::scale_x_to_z;
using morv::zpad_r2h;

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
  int stream = 0;     /* row copies written past the caches (stream.h) */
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
    morv::copy_row(c->dst + r*c->dst_row, src + r*c->src_row, c->n, c->stream);
  }
  if (c->stream) morv::stream_done();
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
               1.0, doubles_bytes(rows*n) >= morv::stream_threshold()};
  threads_split(op->nthreads, rows, doubles_bytes(rows*n), &split_rows_body, &c);
}

/* A new array for the result, without the interpreter's clearing pass:
   every path writes each of its elements. */
static double *push_result(const evaluation *e)
{
  double *data = push_uninitialized(e->result_complex, e->dims);
  size_t bytes = e->result_complex ? 16 : 8;
  for (long i = 1; i <= e->dims[0]; ++i) bytes *= static_cast<size_t>(e->dims[i]);
  morv::advise_huge_pages(data, bytes);
  return data;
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

/* Runs PLAN on SRC and DST (the same array for an in-place plan); called
   inside the transform bracket. */
static void execute(fftw_plan plan, transform_mode mode, double *src,
                    double *dst)
{
  if (mode == C2C) {
    fftw_execute_dft(plan, as_complex(src), as_complex(dst));
  } else if (mode == R2C) {
    fftw_execute_dft_r2c(plan, src, as_complex(dst));
  } else if (mode == R2R) {
    fftw_execute_r2r(plan, src, dst);
  } else {
    fftw_execute_dft_c2r(plan, as_complex(src), dst);
  }
}

/* Complex-to-complex: a complex input the call may transform is
   transformed in its own storage; any other is converted into the new
   result, which FFTW transforms in place (in-place plans are as fast as
   out-of-place ones, and much faster for batches along a slow
   dimension: 256x4096 along the second, 17 ms against 35 ms).  The real
   modes read an input the call owns directly.  Otherwise a forward real
   transform writes its input as padded rows into the new result and
   transforms it there in place (faster than a copy into the workspace
   and an out-of-place plan into the result: 2048x2048 14.1 ms against
   15.2, 128^3 5.5 against 6.9, and no workspace), unless it halves
   another dimension than the first; a backward one converts into the
   workspace, out of place into the result.  With align 1 every
   transform runs in place in the aligned workspace and is copied out. */
/*                         fill         fill_to       src           dst
                           copy       between       copy_to */
static const route c2c_own = {FILL_SCALE, IN_INPUT, IN_INPUT, IN_INPUT,
                              COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route c2c_converted = {FILL_Z, IN_RESULT, IN_RESULT, IN_RESULT,
                                    COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route c2c_workspace = {FILL_Z, IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE,
                                    COPY_FLAT, BETWEEN_NONE, IN_RESULT};
static const route r2c_own = {FILL_SCALE, IN_INPUT, IN_INPUT, IN_RESULT,
                              COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route r2c_converted = {FILL_D, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
                                    COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route r2c_padded = {FILL_PADDED, IN_RESULT, IN_RESULT, IN_RESULT,
                                 COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route r2c_workspace = {FILL_PADDED, IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE,
                                    COPY_FLAT, BETWEEN_NONE, IN_RESULT};
static const route c2r_own = {FILL_SCALE, IN_INPUT, IN_INPUT, IN_RESULT,
                              COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route c2r_converted = {FILL_Z, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
                                    COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route c2r_workspace = {FILL_Z, IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE,
                                    COPY_ROWS, BETWEEN_NONE, IN_RESULT};
/* Real-to-real: like complex-to-complex, in place in the input or the
   result, or with align 1 in the workspace; but only an input the call
   owns is transformed in its own storage, so that a double array that
   another name shares is never changed. */
static const route r2r_own = {FILL_SCALE, IN_INPUT, IN_INPUT, IN_INPUT,
                              COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route r2r_converted = {FILL_D, IN_RESULT, IN_RESULT, IN_RESULT,
                                    COPY_NONE, BETWEEN_NONE, IN_RESULT};
static const route r2r_workspace = {FILL_D, IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE,
                                    COPY_FLAT, BETWEEN_NONE, IN_RESULT};

/* The routes of the operator model's six cases, by mode and align: the
   one taken when the input may be used in its own storage (null: never),
   the one taken otherwise, and, for a real operator that halves another
   dimension than the first, whose in-place layout would pad the wrong
   rows, the one taken instead of a workspace route. */
struct route_cell {
  const route *own, *other, *other_unpadded;
};
static const route_cell route_table[4][2] = {
  /* C2C */ {{&c2c_own, &c2c_converted, &c2c_converted},
             {&c2c_own, &c2c_workspace, &c2c_workspace}},
  /* R2C */ {{&r2c_own, &r2c_padded, &r2c_converted},
             {nullptr, &r2c_workspace, &r2c_converted}},
  /* C2R */ {{&c2r_own, &c2r_converted, &c2r_converted},
             {nullptr, &c2r_workspace, &c2r_converted}},
  /* R2R */ {{&r2r_own, &r2r_converted, &r2r_converted},
             {&r2r_own, &r2r_workspace, &r2r_workspace}}};

static const route *choose_route(const xform *op, const evaluation *e)
{
  const route_cell *cell = &route_table[e->mode][op->align];
  int usable = (e->mode == C2C) ? (e->t == Y_COMPLEX && e->inplace_ok)
    : (e->own && e->t == (e->mode == C2R ? Y_COMPLEX : Y_DOUBLE));
  if (usable && cell->own != nullptr) return cell->own;
  return (op->real && halved_dim(op) != 1) ? cell->other_unpadded
    : cell->other;
}

/* The interrupt alarm fires one second after the interrupt, and only if
   the interpreter has not reached its next instruction by then: a call
   far shorter than that, as every transform of fewer elements than this
   is (under 0.1 ms), cannot be cut off, and the two system calls of a
   hold (about 1.5 us here) would cost it more than the transform. */
static const long hold_min_elements = 4096;

/* Doubles per element of the input and of the result of MODE. */
static long input_words(transform_mode mode)
{
  return (mode == C2C || mode == C2R) ? 2 : 1;
}

static long result_words(transform_mode mode)
{
  return (mode == C2C || mode == R2C) ? 2 : 1;
}

/* Bytes that walk W writes: a copy-out this large is written past the
   caches (stream.h).  A fill is not, FFTW reading it next. */
static size_t walk_bytes(const walk_spec *w)
{
  size_t rows = 1;
  for (long d = 2; d <= w->n[0]; ++d) rows *= static_cast<size_t>(w->n[d]);
  return 8*rows*static_cast<size_t>(w->dst_row);
}

/* The fill of a centred call: the input's own storage rotated and
   scaled in place, or the conversion remapped (centre.cpp). */
static void fill_centred(const evaluation *e, const route *r, double *dst,
                         double *ws)
{
  const centring *c = &e->centre;
  long words = input_words(e->mode);
  if (r->fill == FILL_SCALE) {
    if (c->any_pre_rot) centred_rotate(e->in_dims, words, c->pre_rot, dst, ws);
    centred_scale(e->in_dims, c->mod, words, e->s*c->sign, dst);
    return;
  }
  walk_spec w;
  init_walk(&w, e->in_dims, c->in_shift, nullptr, c->mod);
  long n1 = e->in_dims[0] >= 1 ? e->in_dims[1] : 1;
  w.src = e->in;
  w.src_type = e->t;
  w.src_row = n1;
  w.dst = dst;
  w.words = (r->fill == FILL_Z) ? 2 : 1;
  w.dst_row = (r->fill == FILL_PADDED) ? 2*(n1/2 + 1) : w.words*n1;
  w.pad = (r->fill == FILL_PADDED);
  w.scale = e->s*c->sign;
  centred_walk(&w);
}

/* The copy-out of a centred call: remapped, with the output's signs. */
static void copy_centred(const evaluation *e, const route *r, const double *ws,
                         double *out)
{
  const centring *c = &e->centre;
  walk_spec w;
  init_walk(&w, e->dims, nullptr, c->out_shift, c->post_mod);
  long n1 = e->dims[0] >= 1 ? e->dims[1] : 1;
  w.words = result_words(e->mode);
  w.src = ws;
  w.src_type = w.words == 2 ? Y_COMPLEX : Y_DOUBLE;
  w.src_row = (r->copy == COPY_ROWS) ? 2*e->in_first : n1;
  w.dst = out;
  w.dst_row = w.words*n1;
  w.scale = 1.0;
  w.stream = walk_bytes(&w) >= morv::stream_threshold();
  centred_walk(&w);
}

/* The input of E written into DST as route R says (WS the workspace,
   for a centred call's rotation). */
static void fill(const xform *op, const evaluation *e, const route *r,
                 double *dst, double *ws)
{
  if (e->centre.active && (r->fill == FILL_SCALE || r->fill == FILL_Z ||
                           r->fill == FILL_D || r->fill == FILL_PADDED)) {
    fill_centred(e, r, dst, ws);
  } else if (r->fill == FILL_SCALE) {
    scale_in_place(op, dst, (e->mode == R2C || e->mode == R2R) ? e->m : 2*e->m,
                   e->s);
  } else if (r->fill == FILL_D) {
    convert_to_d(op, e, dst);
  } else if (r->fill == FILL_PADDED) {
    convert_to_padded(op, e, dst);
  } else if (r->fill == FILL_WINDOW) {
    fill_window(e, !op->real, dst);
  } else if (r->fill == FILL_KERNEL) {
    fill_kernel(e->conv, !op->real, dst);
  } else {
    convert_to_z(op, e, dst);
  }
}

/* The backward mode of a forward one. */
static transform_mode backward_of(transform_mode mode)
{
  return mode == R2C ? C2R : mode;
}

/* Runs route R for E (runner.h).  Everything that may fail (workspace,
   result array, plans) is made first, then the memory for FFTW's own
   transform buffers is checked: FFTW allocates them while it
   transforms, after the result exists, and aborts the process if it
   cannot.  Only then is the input written, converted and transformed,
   inside the transform bracket of G, which holds the interrupt alarm
   back for long transforms only: a route that writes into the input
   keeps it to the end of the call (the caller's variable must hold the
   input or the transform, nothing between); the others release it after
   the transform, whose interruption would leave nothing visible changed
   but would cut FFTW off half-way.  A route that copies into a new array
   makes it after the transform, once FFTW's buffers are gone, and drops
   the input first; a staged route (runner.h) copies its window out
   between its backward plans, so its result is made with the others. */
void run_route(xform *op, const evaluation *e, const route *r,
               const route_areas *areas, morv::transform_guard *g)
{
  double *area_of[AREAS] = {static_cast<double *>(e->in), nullptr, nullptr,
                            nullptr};
  if (areas != nullptr) area_of[IN_PADDED] = areas->padded;
  /* A staged route runs its own plans; its window is copied out inside
     the transform bracket, into a result made first. */
  stage_plans *st = (r->fill == FILL_BLOCKS || r->fill == FILL_KERNEL_BLOCKS)
    ? areas->stages : nullptr;
  /* A centred call's rotations go through the workspace. */
  const centring *c = &e->centre;
  if (r->fill_to == IN_WORKSPACE || r->dst == IN_WORKSPACE ||
      c->any_pre_rot || c->any_post_rot) {
    area_of[IN_WORKSPACE] = get_workspace(op);
  }
  if (r->fill_to == IN_RESULT || r->dst == IN_RESULT ||
      (r->copy == COPY_BLOCKS && r->copy_to == IN_RESULT)) {
    area_of[IN_RESULT] = push_result(e);
  }
  double *src = area_of[r->src], *dst = area_of[r->dst];
  fftw_plan plan = nullptr, back = nullptr;
  if (st != nullptr) {
    make_stages(op, st);
  } else {
    plan = plan_for(op, e->forward, src == dst, src, dst);
    if (r->between == BETWEEN_PRODUCT) back = plan_for(op, 0, src == dst, dst, src);
  }
  check_transform_memory(op);

  long work = e->m > op->ntot ? e->m : op->ntot;
  morv::enter_transform(g, work >= hold_min_elements);
  if (r->fill == FILL_BLOCKS) {
    staged_forward(op, st, e->conv->data.dims, e->in, e->t, dst);
  } else if (r->fill == FILL_KERNEL_BLOCKS) {
    fill_kernel(e->conv, 0, area_of[r->fill_to]);
    staged_forward(op, st, op->dims, area_of[r->fill_to], Y_DOUBLE, dst);
  } else {
    fill(op, e, r, area_of[r->fill_to], area_of[IN_WORKSPACE]);
    execute(plan, e->mode, src, dst);
  }
  if (c->any_post_rot) {
    centred_rotate(e->dims, result_words(e->mode), c->post_rot, dst,
                   area_of[IN_WORKSPACE]);
  }
  if (c->any_post_mod && r->copy == COPY_NONE) {
    centred_scale(e->dims, c->post_mod, result_words(e->mode), 1.0, dst);
  }
  if (r->between == BETWEEN_PRODUCT) {
    multiply_spectrum(e->conv, dst);
    if (st != nullptr) staged_backward(op, st, e->conv, dst, area_of[r->copy_to]);
    else execute(back, backward_of(e->mode), dst, src);
  } else if (r->between == BETWEEN_KEEP) {
    keep_spectrum(e->conv, dst);
  }
  morv::leave_transform(g);
  if (r->fill_to != IN_INPUT && r->copy_to != IN_INPUT) morv::release_alarm(g);

  if (r->copy == COPY_NONE || r->copy == COPY_BLOCKS) return;
  double *out;
  if (r->copy_to == IN_INPUT) {
    out = area_of[IN_INPUT];
  } else {
    yarg_drop(1);
    out = push_result(e);
  }
  double *ws = area_of[IN_WORKSPACE];
  if (c->active) {
    copy_centred(e, r, ws, out);
  } else if (r->copy == COPY_WINDOW) {
    copy_window(e->conv, e->result_complex, src, out);
  } else if (r->copy == COPY_ROWS) {
    /* Real row r of out_first values starts at double r*2*in_first. */
    copy_rows(op, out, e->out_first, ws, 2*e->in_first, e->out_first,
              e->m/e->in_first);
  } else {
    copy_doubles(op, out, ws, (e->mode == R2C) ? op->wsize
                 : (e->mode == R2R) ? e->m : 2*e->m);
  }
}

void read_call_target(evaluation *e)
{
  /* A variable passed to the subroutine form receives the result; a
     scratch temporary may be overwritten. */
  e->target = yget_ref(0);
  if (yarg_subroutine()) {
    if (e->target < 0) {
      y_error("when called as a subroutine, argument must be a simple "
              "variable, not a temporary expression");
    }
    /* A complex variable receives its transform in its own storage,
       which every name sharing it then sees; a view's storage belongs to
       another array, which is never written: the view is given a new
       array. */
    holders h = variable_holders(e->target);
    e->inplace_ok = (h != HELD_VIEW);
    e->own = (h == HELD_ALONE);
  } else {
    e->inplace_ok = e->own = (e->target < 0 && yarg_scratch(0)) ? 1 : 0;
    e->target = -1;
  }
  e->visible = (e->target >= 0);
}

void finish_call(const evaluation *e, morv::transform_guard *g, long *nevals)
{
  /* An interrupt held over a temporary's transform lands before the call
     counts, so that the call fails as a whole; one held over a write into
     the caller's variable lands once the result is stored. */
  if (!e->visible) morv::release_alarm(g);
  /* A keyboard interrupt that came during the call is raised by the
     interpreter as soon as the call returns, before the function form's
     result is assigned: such a call changes nothing and is not counted. */
  if (e->visible || !p_signalling) ++*nevals;
  if (e->target >= 0) yput_global(e->target, 0);
  morv::release_alarm(g);
}

/* Every check of a call, in one place and before anything is made or
   written: the call form and the job, the argument and its type, its
   dimension list against the operator's (bound by the first call).
   Fills E; leaves the array alone on the stack. */
static void check_call(xform *op, int argc, evaluation *e)
{
  int scaled;
  decode_call(argc, &e->forward, &scaled);

  read_call_target(e);

  /* The interpreter refuses what is no array at all (nil, a range, a
     function) with its own message; arrays of strings, pointers or
     structures are refused here. */
  e->m = 0;
  e->t = -1;
  e->in = ygeta_any(0, &e->m, e->dims, &e->t);
  if (e->t < Y_CHAR || e->t > Y_COMPLEX) {
    y_error("invalid non-numerical data type");
  }

  e->mode = op->r2r ? R2R : !op->real ? C2C : (e->forward ? R2C : C2R);
  if (e->mode == R2C && e->t == Y_COMPLEX) {
    y_error("invalid complex input for forward real-complex transform");
  }
  if (e->mode == R2R && e->t == Y_COMPLEX) {
    y_error("invalid complex input for real-to-real transform");
  }

  e->in_first = e->dims[0] >= 1 ? e->dims[1] : 0;
  for (long d = 0; d <= e->dims[0] && d <= MORV_MAX_RANK; ++d) {
    e->in_dims[d] = e->dims[d];
  }
  setup_dimlist(op, e->dims, e->forward);
  e->out_first = e->dims[0] >= 1 ? e->dims[1] : 0;
  e->s = scaled ? op->scale : 1.0;
  e->result_complex = (e->mode == C2C || e->mode == R2C);
  e->conv = nullptr;
  e->centre.active = e->centre.any_pre_rot = e->centre.any_post_rot = 0;
  e->centre.any_post_mod = 0;
}

void eval_xform(void *addr, int argc)
{
  xform *op = static_cast<xform *>(addr);
  evaluation e;
  check_call(op, argc, &e);

  morv::transform_guard guard;
  if (e.m == 1 && (e.mode != R2R || e.dims[0] == 0)) {
    /* One element: its Fourier transform is itself, converted; a scalar
       has no dimension for a real-to-real kind to act on.  (A
       real-to-real transform of one point is not the identity: dct2
       doubles it.) */
    if (e.mode == C2R || e.mode == R2R) ygeta_d(0, nullptr, nullptr);
    else ygeta_z(0, nullptr, nullptr);
  } else {
    const route *r = choose_route(op, &e);
    plan_centring(op, &e, r, &e.centre);
    run_route(op, &e, r, nullptr, &guard);
    /* Transformed in its own storage, the variable holds the result. */
    if (r->dst == IN_INPUT) e.target = -1;
  }
  finish_call(&e, &guard, &op->nevals);
}
