/*
 * runner.cpp --
 *
 * The runner (runner.h): the route tables of operators and convolvers,
 * choose_route, the one place a call's route is chosen, and run_route,
 * the one place a route is run; with the steps that plan and execute
 * FFTW's transforms.
 */

#include <cstddef>
#include <cstdint>

#include "execute.h"
#include "guard.h"
#include "interp.h"
#include "memory.h"
#include "morv.h"
#include "padded.h"
#include "runner.h"

/* ---- Plans and transforms ---- */

/* With FFTW_ESTIMATE the planner picks far slower plans for aligned 2-D
   complex transforms of 256x256 and more than for unaligned ones, and
   for batches of 1-D transforms along the second dimension of a 2-D
   array; up to 128x128, and for every other rank and kind, the aligned
   plans win (docs/performance.md). */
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
  int aligned = morv::fftw_aligned(src) && (in_place || morv::fftw_aligned(dst))
    && !estimate_prefers_unaligned(op);
  plan_layout layout = in_place
    ? (aligned ? PLAN_IN : PLAN_IN_UNALIGNED)
    : (aligned ? PLAN_OUT : PLAN_OUT_UNALIGNED);
  return get_plan(op, forward, layout);
}

/* The call's plan; a convolution's also the backward one, from DST back
   to SRC. */
void plans_one(run_state *s)
{
  s->plan = plan_for(s->op, s->e->forward, s->src == s->dst, s->src, s->dst);
}

void plans_pair(run_state *s)
{
  plans_one(s);
  s->back = plan_for(s->op, 0, s->src == s->dst, s->dst, s->src);
}

void step_forward(run_state *s)
{
  morv::execute(s->plan, s->e->mode, s->src, s->dst);
}

/* A convolution's way back: the backward transform of its forward mode,
   from DST into SRC. */
void step_backward(run_state *s)
{
  transform_mode mode = s->e->mode == R2C ? C2R : s->e->mode;
  morv::execute(s->back, mode, s->dst, s->src);
}

/* ---- The routes ----
   Columns: fill_to, src, dst, out_to; the plan step; the steps inside
   the bracket; the copy-out.

   Complex-to-complex: a complex input the call may transform is
   transformed in its own storage; any other is converted into the new
   result, which FFTW transforms in place (in-place plans are as fast as
   out-of-place ones, and much faster for batches along a slow
   dimension).  The real modes read an input the call owns directly.
   Otherwise a forward real transform writes its input as padded rows
   into the new result and transforms it there in place (no workspace,
   and faster than a copy and an out-of-place plan), unless it halves
   another dimension than the first; a backward one converts into the
   workspace, out of place into the result.  With align 1 every
   transform runs in place in the aligned workspace and is copied out.
   Real-to-real goes as complex-to-complex, but only an input the call
   owns is transformed in its own storage, so that a double array that
   another name shares is never changed. */
static const route c2c_own = {IN_INPUT, IN_INPUT, IN_INPUT, IN_INPUT,
  plans_one, {fill_scale, step_forward}, nullptr, 0};
static const route c2c_converted = {IN_RESULT, IN_RESULT, IN_RESULT, IN_RESULT,
  plans_one, {fill_z, step_forward}, nullptr, 0};
static const route c2c_workspace = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
  plans_one, {fill_z, step_forward}, copy_flat, 0};
static const route r2c_own = {IN_INPUT, IN_INPUT, IN_RESULT, IN_RESULT,
  plans_one, {fill_scale, step_forward}, nullptr, 0};
static const route r2c_converted = {IN_WORKSPACE, IN_WORKSPACE, IN_RESULT, IN_RESULT,
  plans_one, {fill_d, step_forward}, nullptr, 0};
static const route r2c_padded = {IN_RESULT, IN_RESULT, IN_RESULT, IN_RESULT,
  plans_one, {fill_padded, step_forward}, nullptr, 0};
static const route r2c_workspace = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
  plans_one, {fill_padded, step_forward}, copy_flat, 0};
static const route c2r_own = {IN_INPUT, IN_INPUT, IN_RESULT, IN_RESULT,
  plans_one, {fill_scale, step_forward}, nullptr, 0};
static const route c2r_converted = {IN_WORKSPACE, IN_WORKSPACE, IN_RESULT, IN_RESULT,
  plans_one, {fill_z, step_forward}, nullptr, 0};
static const route c2r_workspace = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
  plans_one, {fill_z, step_forward}, copy_rows, 0};
static const route r2r_own = {IN_INPUT, IN_INPUT, IN_INPUT, IN_INPUT,
  plans_one, {fill_scale, step_forward}, nullptr, 0};
static const route r2r_converted = {IN_RESULT, IN_RESULT, IN_RESULT, IN_RESULT,
  plans_one, {fill_d, step_forward}, nullptr, 0};
static const route r2r_workspace = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
  plans_one, {fill_d, step_forward}, copy_flat, 0};

/* The routes of an operator, by mode and align: the one taken when the
   input may be used in its own storage (null: never), the one taken
   otherwise, and, for a real operator that halves another dimension than
   the first, whose in-place layout would pad the wrong rows, the one
   taken instead. */
struct route_cell {
  const route *own, *other, *other_unpadded;
};
static const route_cell operator_routes[4][2] = {
  /* C2C */ {{&c2c_own, &c2c_converted, &c2c_converted},
             {&c2c_own, &c2c_workspace, &c2c_workspace}},
  /* R2C */ {{&r2c_own, &r2c_padded, &r2c_converted},
             {nullptr, &r2c_workspace, &r2c_converted}},
  /* C2R */ {{&c2r_own, &c2r_converted, &c2r_converted},
             {nullptr, &c2r_workspace, &c2r_converted}},
  /* R2R */ {{&r2r_own, &r2r_converted, &r2r_converted},
             {&r2r_own, &r2r_workspace, &r2r_workspace}}};

/* A padded or windowed operator: passes from the input into the new
   result, one per transformed dimension (padded.cpp), centring
   included. */
static const route padded_call = {IN_RESULT, IN_INPUT, IN_RESULT, IN_RESULT,
  plans_padded, {step_padded}, nullptr, 0};

/* A convolution: the data into its window of the zero padded array, the
   forward transform, the product with the kernel's spectrum, the
   backward transform and the window copied out, into a new array or the
   input's own storage.  A real side whose first dimension is transformed
   runs staged: the data's rows go to FFTW block by block from a buffer
   in the cache and the window comes back the same way (inside the
   bracket), so that the padded array is never written whole.  The
   kernel's spectrum is made by routes of its own. */
static const route conv_real_new = {IN_PADDED, IN_PADDED, IN_WORKSPACE, IN_RESULT,
  plans_pair, {fill_window, step_forward, step_product, step_backward}, copy_window, 0};
static const route conv_real_own = {IN_PADDED, IN_PADDED, IN_WORKSPACE, IN_INPUT,
  plans_pair, {fill_window, step_forward, step_product, step_backward}, copy_window, 0};
static const route conv_complex_new = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
  plans_pair, {fill_window, step_forward, step_product, step_backward}, copy_window, 0};
static const route conv_complex_own = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_INPUT,
  plans_pair, {fill_window, step_forward, step_product, step_backward}, copy_window, 0};
static const route conv_staged_new = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_RESULT,
  plans_staged, {staged_forward, step_product, staged_backward}, nullptr, 0};
static const route conv_staged_own = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_INPUT,
  plans_staged, {staged_forward, step_product, staged_backward}, nullptr, 0};
static const route spectrum_real = {IN_PADDED, IN_PADDED, IN_WORKSPACE, IN_WORKSPACE,
  plans_one, {fill_kernel, step_forward, step_keep}, nullptr, 0};
static const route spectrum_complex = {IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE,
  plans_one, {fill_kernel, step_forward, step_keep}, nullptr, 0};
static const route spectrum_staged = {IN_PADDED, IN_WORKSPACE, IN_WORKSPACE, IN_WORKSPACE,
  plans_staged, {fill_kernel, staged_kernel, step_keep}, nullptr, 0};

/* By staging, side (real 0, complex 1) and whether the result goes into
   the input; the kernel's spectrum by staging and side. */
static const route *const conv_routes[2][2][2] = {
  {{&conv_real_new, &conv_real_own}, {&conv_complex_new, &conv_complex_own}},
  {{&conv_staged_new, &conv_staged_own}, {nullptr, nullptr}}};
static const route *const kernel_routes[2][2] = {
  {&spectrum_real, &spectrum_complex}, {&spectrum_staged, nullptr}};

/* Whether a convolution's result, of the data's shape, may go into the
   input's storage: a variable of a subroutine call that alone holds an
   array of the result's type. */
static int conv_into_input(const evaluation *e)
{
  const conv_context *c = e->conv;
  for (long d = 1; d <= c->data.dims[0]; ++d) {
    if (c->out.dims[d] != c->data.dims[d]) return 0;
  }
  return e->visible && e->own && e->t == (e->mode == C2C ? Y_COMPLEX : Y_DOUBLE);
}

route choose_route(const xform *op, evaluation *e, route_purpose purpose)
{
  if (op->padded != nullptr && e->conv == nullptr) return padded_call;
  const route *r;
  if (e->conv != nullptr) {
    int staged = stages_apply(op), side = (e->mode == C2C);
    r = purpose == FOR_KERNEL ? kernel_routes[staged][side]
      : conv_routes[staged][side][conv_into_input(e)];
  } else {
    const route_cell *cell = &operator_routes[e->mode][op->align];
    int usable = (e->mode == C2C) ? (e->t == Y_COMPLEX && e->inplace_ok)
      : (e->own && e->t == (e->mode == C2R ? Y_COMPLEX : Y_DOUBLE));
    r = (usable && cell->own != nullptr) ? cell->own
      : (op->real && halved_dim(op) != 1) ? cell->other_unpadded : cell->other;
  }
  route chosen = *r;
  plan_centring(op, e, &chosen, &e->centre);
  centre_route(&e->centre, &chosen);
  chosen.workspace |= chosen.fill_to == IN_WORKSPACE || chosen.dst == IN_WORKSPACE;
  return chosen;
}

/* ---- Running a route ---- */

/* The interrupt alarm fires one second after the interrupt, and only if
   the interpreter has not reached its next instruction by then: a call
   far shorter than that, as every transform of fewer elements than this
   is, cannot be cut off, and the two system calls of a hold would cost
   it more than the transform (docs/memory-and-interrupts.md). */
static const long hold_min_elements = 4096;

/* The floating-point bracket costs two writes of the SSE control
   register, about a fifth of a call on 8 elements.  A small operator call
   whose input can raise no trapped exception goes without it: Yorick
   traps invalid operations, overflow and division by zero, and a
   transform of finite values below 2^1000 of at most this many elements
   stays below 2^1008 at every stage (each output is a sum of N inputs
   times factors of modulus at most 2, and a scaling multiplies by at most
   1), with no division; integers are below 2^64.  Inexact results and
   underflows are not trapped.  A convolution, whose kernel's spectrum
   may be anything, keeps the bracket. */
static const long unguarded_max_elements = 128;

/* Whether every exponent field (the bits of MASK) of the COUNT words at
   X lies below LIMIT: read from the bits, so that no NaN is compared.
   Both being below the sign bit, b < LIMIT exactly when b - LIMIT has its
   top bit set; the AND of those keeps it only if every word has it (a
   branch-free loop that the compiler vectorizes). */
template <typename word>
static int exponents_below(const void *x, long count, word mask, word limit)
{
  const word *w = static_cast<const word *>(x);
  /* Four chains, so that the loop is not bound by one AND's latency. */
  word all[4] = {~word(0), ~word(0), ~word(0), ~word(0)};
  long i = 0;
  for (; i + 4 <= count; i += 4) {
    for (int k = 0; k < 4; ++k) all[k] &= static_cast<word>((w[i + k] & mask) - limit);
  }
  for (; i < count; ++i) all[0] &= static_cast<word>((w[i] & mask) - limit);
  word both = all[0] & all[1] & all[2] & all[3];
  return static_cast<int>(both >> (8*sizeof(word) - 1));
}

static int cannot_trap(const evaluation *e)
{
  if (e->conv != nullptr || e->m > unguarded_max_elements) return 0;
  if (e->t == Y_COMPLEX || e->t == Y_DOUBLE) {
    return exponents_below<uint64_t>(e->in, e->t == Y_COMPLEX ? 2*e->m : e->m,
                                     0x7ff0000000000000ull,
                                     static_cast<uint64_t>(1023 + 1000) << 52);
  }
  /* Floats are below 2^128: only Inf and NaN (exponent all ones) may
     trap.  Integers are below 2^64. */
  if (e->t == Y_FLOAT) {
    return exponents_below<uint32_t>(e->in, e->m, 0x7f800000u, 0x7f800000u);
  }
  return e->t >= Y_CHAR && e->t <= Y_LONG;
}

/* A new array for the result, without the interpreter's clearing pass:
   every route writes each of its elements. */
static double *push_result(const evaluation *e)
{
  double *data = push_uninitialized(e->result_complex, e->dims);
  size_t bytes = e->result_complex ? 16 : 8;
  for (long i = 1; i <= e->dims[0]; ++i) bytes *= static_cast<size_t>(e->dims[i]);
  morv::advise_huge_pages(data, bytes);
  return data;
}

/* Everything that may fail (workspace, result array, plans) is made
   first, then the memory for FFTW's own transform buffers is checked:
   FFTW allocates them while it transforms, after the result exists, and
   aborts the process if it cannot.  The steps then run inside the
   transform bracket of G, which holds the interrupt alarm back for long
   transforms only: a route that writes into the input keeps it to the
   end of the call (the caller's variable must hold the input or the
   transform, nothing between); the others release it after the
   transform, whose interruption would leave nothing visible changed but
   would cut FFTW off half-way.  A copy-out into a new array makes it
   once FFTW's buffers are gone, and drops the input first. */
int run_route(xform *op, const evaluation *e, const route *r,
              const route_areas *areas, morv::transform_guard *g)
{
  run_state s = {op, e, r, {static_cast<double *>(e->in), nullptr, nullptr,
                            areas ? areas->padded : nullptr},
                 nullptr, nullptr, nullptr, nullptr, nullptr,
                 areas ? areas->stages : nullptr};
  if (r->workspace) s.area[IN_WORKSPACE] = get_workspace(op);
  if (r->fill_to == IN_RESULT || r->dst == IN_RESULT ||
      (r->copy == nullptr && r->out_to == IN_RESULT)) {
    s.area[IN_RESULT] = push_result(e);
  }
  s.src = s.area[r->src];
  s.dst = s.area[r->dst];
  s.out = s.area[r->out_to];
  r->plans(&s);
  check_transform_memory(op);

  long work = e->m > op->ntot ? e->m : op->ntot;
  int bracket = !cannot_trap(e);
  if (bracket) morv::enter_transform(g, work >= hold_min_elements);
  for (const run_step *k = r->steps; k < r->steps + route_steps && *k; ++k) (*k)(&s);
  if (bracket) morv::leave_transform(g);
  int into_input = (r->out_to == IN_INPUT);
  if (r->fill_to != IN_INPUT && !into_input) morv::release_alarm(g);

  if (r->copy != nullptr) {
    if (!into_input) {
      yarg_drop(1);
      s.out = push_result(e);
    }
    r->copy(&s);
  }
  return into_input;
}
