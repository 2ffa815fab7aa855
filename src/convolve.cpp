/*
 * convolve.cpp --
 *
 * The convolver made by morv_convolver: a kernel's spectrum and the
 * plans of a padded transform, kept between calls, so that cv(x) costs
 * one forward transform, one product pass and one backward transform.
 *
 * A convolver has two sides, each made on first need: the real one
 * (real-to-complex and back, for real data with a real kernel) and the
 * complex one (for complex data or a complex kernel).  A side is a
 * transform operator bound to the padded lengths, its padded real array
 * (the real side transforms out of place from it into the operator's
 * workspace and back), and the kernel's spectrum, scaled by 1/N and, for
 * a correlation, conjugated.  Every call runs through the runner
 * (runner.h) on a route of the table below.
 */

#include <climits>
#include <cstddef>
#include <cstring>
#include <pstdlib.h>

#include "goodlen.h"
#include "kernels.h"
#include "keywords.h"
#include "checked.h"
#include "messages.h"
#include "morv.h"
#include "runner.h"
#include "threads.h"

namespace {

enum conv_mode { MODE_FULL, MODE_SAME, MODE_VALID, MODE_CIRCULAR, MODES };
const char *const mode_names[MODES] = {"full", "same", "valid", "circular"};

struct conv_side {
  xform op;            /* bound to the padded lengths once made */
  double *padded;      /* real side: the padded real array (staged: only
                          while the kernel's spectrum is made) */
  double *spectrum;    /* the kernel's spectrum, complex pairs */
  stage_plans stages;  /* real side, staged: its plans */
  int staged;          /* the side runs staged (runner.h) */
  int ready;           /* the spectrum is computed */
};

struct convolver {
  conv_side side[2];   /* 0: real, 1: complex */
  double *kernel;      /* the kernel as complex pairs */
  long knum;
  int kernel_complex;
  int mode, correlate;
  long along[MORV_MAX_RANK + 1];   /* as in the operator record */
  long dims[MORV_MAX_RANK + 1];    /* the data's dimension list */
  long kdims[MORV_MAX_RANK + 1];   /* the kernel's, as given */
  long kfull[MORV_MAX_RANK + 1];   /* the kernel's lengths on every
                                      dimension of the data (1 where it
                                      has none) */
  long pdims[MORV_MAX_RANK + 1];   /* padded lengths */
  long odims[MORV_MAX_RANK + 1];   /* the result's dimension list */
  long offset[MORV_MAX_RANK + 1];  /* where the result starts in the
                                      padded array, per dimension */
  int planning, nthreads;
  long nevals;
};

void free_convolver(void *addr)
{
  convolver *cv = static_cast<convolver *>(addr);
  for (int k = 0; k < 2; ++k) {
    free_xform(&cv->side[k].op);
    free_stages(&cv->side[k].stages);
    if (cv->side[k].padded != nullptr) fftw_free(cv->side[k].padded);
    if (cv->side[k].spectrum != nullptr) fftw_free(cv->side[k].spectrum);
  }
  if (cv->kernel != nullptr) fftw_free(cv->kernel);
}

void print_convolver(void *)
{
  y_print("morv convolver with fftw3 implementation", 1);
}

void eval_convolver(void *addr, int argc);
void extract_convolver(void *addr, char *name);
struct convolver;
void make_side(convolver *cv, int k);

y_userobj_t convolver_class = {
  const_cast<char *>("morv_convolver"),
  &free_convolver, &print_convolver, &eval_convolver, &extract_convolver,
  nullptr};

/* ---- creation ---- */

struct conv_settings {
  long mode, correlate, planning, nthreads, verbose;
  double timelimit;            /* -1 for none */
  long along[MORV_MAX_RANK + 1];
  long along_given[MORV_MAX_RANK];
};

/* MODE: one of the mode names, "full" by default. */
int read_mode(int k, int t, void *settings)
{
  long *mode = &static_cast<conv_settings *>(settings)->mode;
  *mode = MODE_FULL;
  if (t == Y_VOID) return M_NONE;
  if (t != Y_STRING || yarg_rank(k) != 0) return M_BAD_MODE;
  const char *name = ygets_q(k);
  for (int m = 0; m < MODES; ++m) {
    if (name != nullptr && std::strcmp(name, mode_names[m]) == 0) {
      *mode = m;
      return M_NONE;
    }
  }
  return M_BAD_MODE;
}

/* ALONG, every dimension by default; the rank is not known yet, but a
   number above the largest rank is above any. */
int read_conv_along(int k, int t, void *settings)
{
  conv_settings *s = static_cast<conv_settings *>(settings);
  if (t == Y_VOID) {
    s->along[0] = -1;
    return M_NONE;
  }
  return morv::read_along(k, t, s->along, s->along_given);
}

/* The arguments of morv_convolver: the kernel and the data's dimension
   list, and keywords, in any order.  Nil leaves CORRELATE, PLANNING and
   NTHREADS as they stand, and restores the default of the others. */
const morv::keyword_rule conv_rules[] = {
  morv::list_key("mode", &read_mode, M_BAD_MODE, 0,
                 "\"full\", \"same\" or \"valid\""),
  morv::flag_key("correlate", offsetof(conv_settings, correlate),
                 M_BAD_CORRELATE, morv::KEY_NIL_KEEPS, morv::expect_flag),
  morv::list_key("along", &read_conv_along, M_BAD_ALONG, 0, morv::expect_along),
  morv::range_key("planning", offsetof(conv_settings, planning), 0, 3, 0,
                  M_BAD_PLANNING, morv::KEY_NIL_KEEPS, "0, 1, 2 or 3"),
  morv::nthreads_key(offsetof(conv_settings, nthreads), morv::expect_nthreads),
  morv::seconds_key("timelimit", offsetof(conv_settings, timelimit),
                    M_BAD_TIMELIMIT, 0, morv::expect_seconds),
  morv::range_key("verbose", offsetof(conv_settings, verbose), 0, 2, -1,
                  M_BAD_VERBOSE, 0, "0, 1 or 2")};

const morv::keyword_table conv_table =
  morv::make_table(conv_rules, 2, 2, M_CONVOLVER_ARGS, M_UNKNOWN_KEYWORD);

/* The lengths of the padded transform, the result and its place in the
   padded array, from the data's and the kernel's lengths on each
   dimension.  The linear modes pad to a fast length at least na+nb-1, so
   that the circular convolution the transform computes holds the linear
   one; "circular" keeps the data's lengths.  The window starts where
   Yorick's convoln starts it for "same" and "circular" (the kernel's
   centre, (nb+1)/2 counted from 1), at 0 for "full" and nb-1 for
   "valid".  A correlation is the convolution with the conjugate of the
   kernel reversed; its spectrum is the conjugate one, which places that
   reversed kernel nb-1 elements earlier. */
void lay_out(convolver *cv)
{
  long rank = cv->dims[0];
  cv->pdims[0] = cv->odims[0] = cv->offset[0] = rank;
  for (long d = 1; d <= rank; ++d) {
    long na = cv->dims[d], nb = cv->kfull[d];
    long p = na, o = na, off = 0;
    /* A kernel of length 1 (every batch dimension) needs no padding. */
    long full = 0;
    if (!morv::checked_add(na, nb - 1, morv::max_elements, &full)) {
      morv::raise_message(M_ELEMENTS);
    }
    if (cv->mode != MODE_CIRCULAR && nb > 1) p = morv::good_length(full);
    if (cv->mode == MODE_FULL) {
      o = full;
    } else if (cv->mode == MODE_VALID) {
      if (nb > na) morv::raise_message(M_KERNEL_VALID);
      o = na - nb + 1;
      off = nb - 1;
    } else {
      off = (1 + nb)/2 - 1;
    }
    if (cv->correlate) off -= nb - 1;
    off %= p;
    if (off < 0) off += p;
    cv->pdims[d] = p;
    cv->odims[d] = o;
    cv->offset[d] = off;
  }
}

}  // namespace

void morv_fftw3_convolver(int argc)
{
  if (yarg_subroutine()) morv::raise_message(M_CONVOLVER_FUNCTION);
  conv_settings s;
  int pos[2];   /* the kernel's stack position, the dimension list's */
  morv::keyword_fault bad;
  int fault = morv::read_keywords(&conv_table, argc, &s, pos, nullptr, &bad);
  if (fault != M_NONE) morv::raise_keyword_fault(&conv_table, fault, &bad);
  int kernel_pos = pos[0], dims_pos = pos[1];

  int kt = yarg_typeid(kernel_pos);
  if (kt < Y_CHAR || kt > Y_COMPLEX) morv::raise_message(M_TYPE);
  long knum = 0, kd[MORV_DIMLIST_SIZE];
  ygeta_any(kernel_pos, &knum, kd, nullptr);
  const long *dl = morv::read_dimlist(dims_pos, yarg_typeid(dims_pos));
  if (dl == nullptr) morv::raise_message(M_CONVOLVER_DIMLIST);
  long rank = dl[0];
  if (rank > MORV_MAX_RANK) morv::raise_message(M_RANK);
  if (s.along[0] > 0 && s.along[s.along[0]] > rank) {
    morv::raise_message(M_ALONG_ABOVE_RANK);
  }
  long ntrans = s.along[0] < 0 ? rank : s.along[0];
  if (kd[0] > ntrans) morv::raise_message(M_KERNEL_RANK);

  convolver *cv = static_cast<convolver *>(
    ypush_obj(yfunc_obj(&convolver_class), sizeof(convolver)));
  for (int k = 0; k < 2; ++k) {
    init_xform(&cv->side[k].op, k == 0, s.along, static_cast<int>(s.planning),
               static_cast<int>(s.nthreads));
    cv->side[k].op.timelimit = s.timelimit;
    cv->side[k].op.verbose = static_cast<int>(s.verbose);
    cv->side[k].padded = cv->side[k].spectrum = nullptr;
    std::memset(&cv->side[k].stages, 0, sizeof(stage_plans));
    cv->side[k].staged = cv->side[k].ready = 0;
  }
  cv->kernel = nullptr;
  cv->knum = knum;
  cv->kernel_complex = (kt == Y_COMPLEX);
  cv->mode = static_cast<int>(s.mode);
  cv->correlate = static_cast<int>(s.correlate);
  for (long i = 0; i <= (s.along[0] > 0 ? s.along[0] : 0); ++i) cv->along[i] = s.along[i];
  for (long i = 0; i <= rank; ++i) cv->dims[i] = dl[i];
  for (long i = 0; i <= kd[0]; ++i) cv->kdims[i] = kd[i];
  /* Kernel dimension i goes with the i-th transformed dimension. */
  cv->kfull[0] = rank;
  for (long d = 1, i = 1; d <= rank; ++d) {
    cv->kfull[d] = 1;
    if (transformed(&cv->side[0].op, d)) {
      if (i <= kd[0]) cv->kfull[d] = kd[i];
      ++i;
    }
  }
  cv->planning = static_cast<int>(s.planning);
  cv->nthreads = cv->side[0].op.nthreads;
  cv->nevals = 0;
  lay_out(cv);

  /* The kernel, kept as complex pairs: its spectrum is made for each
     side on first need. */
  cv->kernel = static_cast<double *>(fftw_malloc(16*static_cast<size_t>(knum)));
  if (cv->kernel == nullptr) morv::raise_message(M_NO_WORKSPACE);
  const void *kdata = ygeta_any(kernel_pos + 1, nullptr, nullptr, nullptr);
  morv::scale_x_to_z[kt](cv->kernel, kdata, knum, 1.0);
  /* The side of the kernel's own kind is made now: its spectrum is what
     the convolver keeps, and a size FFTW cannot take is refused here. */
  make_side(cv, cv->kernel_complex);
}

namespace {

/* The context of side K's steps. */
void make_context(const convolver *cv, int k, conv_context *c)
{
  const conv_side *side = &cv->side[k];
  c->kernel = cv->kernel;
  c->knum = cv->knum;
  c->spectrum = side->spectrum;
  c->nspectrum = k == 0 ? side->op.wsize/2 : side->op.ntot;
  c->scale = side->op.scale;
  c->conjugate = cv->correlate;
  long rank = cv->dims[0];
  long h = k == 0 ? halved_dim(&side->op) : -1;
  c->nkept = 1;
  for (long d = 0; d <= rank; ++d) {
    c->batch[d] = d >= 1 && !transformed(&side->op, d);
    c->sdims[d] = (d >= 1 && d == h) ? cv->pdims[d]/2 + 1 : cv->pdims[d];
    c->kdims[d] = c->batch[d] ? 1 : c->sdims[d];
    if (d >= 1) c->nkept *= c->kdims[d];
    c->data.dims[d] = cv->dims[d];
    c->kmap.dims[d] = c->batch[d] ? cv->pdims[d] : cv->kfull[d];
    c->out.dims[d] = cv->odims[d];
    c->data.pdims[d] = c->kmap.pdims[d] = c->out.pdims[d] = cv->pdims[d];
    c->data.offset[d] = c->kmap.offset[d] = 0;
    c->out.offset[d] = cv->offset[d];
  }
}

void *alloc_doubles(long count)
{
  void *p = fftw_malloc(8*static_cast<size_t>(count));
  if (p == nullptr) morv::raise_message(M_NO_WORKSPACE);
  return p;
}

/* Side K ready: its operator bound to the padded lengths, its arrays
   made and the kernel's spectrum computed.  Nothing a name can see
   changes here; what is made before a failure stays for the next
   call. */
void make_side(convolver *cv, int k)
{
  conv_side *side = &cv->side[k];
  if (side->ready) return;
  xform *op = &side->op;
  if (op->dims[0] < 0) {
    long copy[MORV_MAX_RANK + 1];
    for (long d = 0; d <= cv->pdims[0]; ++d) copy[d] = cv->pdims[d];
    setup_dimlist(op, copy, 1);
    side->staged = stages_apply(op);
  }
  if (k == 0 && side->padded == nullptr) {
    side->padded = static_cast<double *>(alloc_doubles(op->ntot));
  }
  conv_context c;
  make_context(cv, k, &c);
  if (side->spectrum == nullptr) {
    side->spectrum = static_cast<double *>(alloc_doubles(2*c.nkept));
    c.spectrum = side->spectrum;
  }
  evaluation e;
  e.mode = k == 0 ? R2C : C2C;
  e.forward = 1;
  e.s = 1.0;
  e.t = Y_COMPLEX;
  e.m = cv->knum;
  e.in = nullptr;
  e.dims[0] = 0;
  e.target = -1;
  e.visible = e.own = e.inplace_ok = 0;
  e.result_complex = 1;
  e.conv = &c;
  std::memset(&e.centre, 0, sizeof(e.centre));
  route_areas areas = {side->padded, &side->stages};
  route r = choose_route(op, &e, FOR_KERNEL);
  morv::transform_guard guard;
  run_route(op, &e, &r, &areas, &guard);
  morv::release_alarm(&guard);
  side->ready = 1;
  /* A staged side needs its padded array no more. */
  if (side->staged) {
    fftw_free(side->padded);
    side->padded = nullptr;
  }
}

void eval_convolver(void *addr, int argc)
{
  convolver *cv = static_cast<convolver *>(addr);
  for (int i = 0; i < argc; ++i) {
    if (yarg_key(i) >= 0) morv::raise_message(M_CONVOLVER_KEYWORDS);
  }
  if (argc != 1) morv::raise_message(M_CONVOLVER_SYNTAX);

  evaluation e;
  read_call_target(&e);
  e.m = 0;
  e.t = -1;
  e.in = ygeta_any(0, &e.m, e.dims, &e.t);
  if (e.t < Y_CHAR || e.t > Y_COMPLEX) morv::raise_message(M_TYPE);
  if (e.dims[0] != cv->dims[0]) morv::raise_message(M_DIMLIST);
  for (long d = 1; d <= cv->dims[0]; ++d) {
    if (e.dims[d] != cv->dims[d]) morv::raise_message(M_DIMLIST);
  }

  int k = (cv->kernel_complex || e.t == Y_COMPLEX) ? 1 : 0;
  make_side(cv, k);
  conv_context c;
  make_context(cv, k, &c);
  e.mode = k == 0 ? R2C : C2C;
  e.forward = 1;
  e.s = 1.0;
  e.in_first = e.out_first = 0;
  for (long d = 0; d <= cv->dims[0]; ++d) e.dims[d] = cv->odims[d];
  e.result_complex = k;
  e.conv = &c;
  std::memset(&e.centre, 0, sizeof(e.centre));
  route r = choose_route(&cv->side[k].op, &e, FOR_CALL);
  route_areas areas = {cv->side[k].padded, &cv->side[k].stages};
  morv::transform_guard guard;
  if (run_route(&cv->side[k].op, &e, &r, &areas, &guard)) e.target = -1;
  finish_call(&e, &guard, &cv->nevals);
}

void push_list(const long *v)
{
  morv::push_longs(v, v[0] + 1);
}

/* The members, by name. */
enum conv_member { V_MODE, V_CORRELATE, V_DIMS, V_KDIMS, V_PDIMS, V_ODIMS,
                   V_ALONG, V_REAL, V_PLANNING, V_NTHREADS, V_NEVALS, V_IMPL,
                   V_MEMBERS };
const char *const conv_members[V_MEMBERS] = {
  "mode", "correlate", "dims", "kdims", "pdims", "odims", "along", "real",
  "planning", "nthreads", "nevals", "impl"};

void extract_convolver(void *addr, char *name)
{
  const convolver *cv = static_cast<const convolver *>(addr);
  switch (morv::name_row(name, conv_members, V_MEMBERS)) {
  case V_MODE: {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy(mode_names[cv->mode]);
    break;
  }
  case V_CORRELATE: ypush_int(cv->correlate); break;
  case V_DIMS: push_list(cv->dims); break;
  case V_KDIMS: push_list(cv->kdims); break;
  case V_PDIMS: push_list(cv->pdims); break;
  case V_ODIMS: push_list(cv->odims); break;
  case V_ALONG:
    if (cv->along[0] < 0) ypush_nil();
    else morv::push_longs(cv->along + 1, cv->along[0]);
    break;
  case V_REAL: ypush_int(!cv->kernel_complex); break;
  case V_PLANNING: ypush_long(cv->planning); break;
  case V_NTHREADS: ypush_long(cv->nthreads); break;
  case V_NEVALS: ypush_long(cv->nevals); break;
  case V_IMPL: {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy("fftw3");
    break;
  }
  default: ypush_nil();
  }
}

}  // namespace
