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

long mode_index = -1, correlate_index = -1, kdims_index = -1,
  pdims_index = -1, odims_index = -1;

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

enum conv_keyword { C_MODE, C_CORRELATE, C_ALONG, C_PLANNING, C_NTHREADS,
                    C_TIMELIMIT, C_VERBOSE, C_COUNT };

long nthreads_limit() { return threads_limit(); }

const morv::keyword_rule conv_rules[C_COUNT] = {
  {&mode_index, morv::KEY_LIST, 0, 0, nullptr, 0, "bad value for MODE keyword"},
  {&correlate_index, morv::KEY_FLAG, 0, 1, nullptr, 0,
   "bad value for CORRELATE keyword"},
  {&along_index, morv::KEY_LIST, 0, 0, nullptr, 0, "bad value for ALONG keyword"},
  {&planning_index, morv::KEY_RANGE, 0, 3, nullptr, 0,
   "bad value for PLANNING keyword"},
  {&nthreads_index, morv::KEY_RANGE, 1, 0, &nthreads_limit, 0,
   "bad value for NTHREADS keyword"},
  {&timelimit_index, morv::KEY_LIST, 0, 0, nullptr, 0,
   "bad value for TIMELIMIT keyword"},
  {&verbose_index, morv::KEY_RANGE, 0, 2, nullptr, 0, "bad value for VERBOSE keyword"}};

struct conv_settings {
  long value[C_COUNT];
  long along[MORV_MAX_RANK + 1];
  long along_given[MORV_MAX_RANK];
  double timelimit;            /* -1 for none */
  int kernel_pos, dims_pos;    /* stack positions of the arguments */
};

int read_mode(int k, int t)
{
  if (t != Y_STRING || yarg_rank(k) != 0) y_error(conv_rules[C_MODE].message);
  const char *name = ygets_q(k);
  for (int m = 0; m < MODES; ++m) {
    if (name != nullptr && std::strcmp(name, mode_names[m]) == 0) return m;
  }
  y_error(conv_rules[C_MODE].message);
  return 0;
}

/* The arguments of morv_convolver: the kernel and the data's dimension
   list, then keywords, in any order; nil counts as absent, the last of
   a repeated keyword wins. */
void read_conv_arguments(int argc, conv_settings *s)
{
  s->value[C_MODE] = MODE_FULL;
  s->value[C_CORRELATE] = s->value[C_PLANNING] = 0;
  s->value[C_NTHREADS] = 1;
  s->value[C_VERBOSE] = -1;
  s->along[0] = -1;
  s->timelimit = -1.0;
  int npos = 0;
  for (int k = argc - 1; k >= 0; --k) {
    long key = yarg_key(k);
    if (key < 0) {
      if (npos == 0) s->kernel_pos = k;
      else if (npos == 1) s->dims_pos = k;
      ++npos;
      continue;
    }
    int row = morv::keyword_row(conv_rules, C_COUNT, key);
    if (row < 0) morv::raise_message(M_UNKNOWN_KEYWORD);
    int t = yarg_typeid(--k);
    if (t == Y_VOID) {
      if (row == C_ALONG) s->along[0] = -1;
      else if (row == C_MODE) s->value[C_MODE] = MODE_FULL;
      else if (row == C_TIMELIMIT) s->timelimit = -1.0;
      else if (row == C_VERBOSE) s->value[C_VERBOSE] = -1;
    } else if (row == C_MODE) {
      s->value[C_MODE] = read_mode(k, t);
    } else if (row == C_ALONG) {
      if (read_along(k, t, s->along, s->along_given)) {
        morv::raise_message(M_ALONG_ABOVE_RANK);
      }
    } else if (row == C_TIMELIMIT) {
      if (!morv::keyword_seconds(k, t, &s->timelimit)) {
        y_error(conv_rules[C_TIMELIMIT].message);
      }
    } else if (!morv::keyword_scalar(&conv_rules[row], k, t, &s->value[row])) {
      y_error(conv_rules[row].message);
    }
  }
  if (npos != 2) {
    morv::raise_message(M_CONVOLVER_ARGS);
  }
}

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
  if (first_time) fetch_symbols();
  if (mode_index < 0) {
    mode_index = yget_global("mode", 0);
    correlate_index = yget_global("correlate", 0);
    kdims_index = yget_global("kdims", 0);
    pdims_index = yget_global("pdims", 0);
    odims_index = yget_global("odims", 0);
  }
  if (yarg_subroutine()) morv::raise_message(M_CONVOLVER_FUNCTION);
  conv_settings s;
  read_conv_arguments(argc, &s);

  int kt = yarg_typeid(s.kernel_pos);
  if (kt < Y_CHAR || kt > Y_COMPLEX) morv::raise_message(M_TYPE);
  long knum = 0, kd[MORV_DIMLIST_SIZE];
  ygeta_any(s.kernel_pos, &knum, kd, nullptr);
  const long *dl = read_dims(s.dims_pos, yarg_typeid(s.dims_pos),
                             "bad dimension list for morv_convolver");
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
    init_xform(&cv->side[k].op, k == 0, s.along,
               static_cast<int>(s.value[C_PLANNING]),
               static_cast<int>(s.value[C_NTHREADS]));
    cv->side[k].op.timelimit = s.timelimit;
    cv->side[k].op.verbose = static_cast<int>(s.value[C_VERBOSE]);
    cv->side[k].padded = cv->side[k].spectrum = nullptr;
    std::memset(&cv->side[k].stages, 0, sizeof(stage_plans));
    cv->side[k].staged = cv->side[k].ready = 0;
  }
  cv->kernel = nullptr;
  cv->knum = knum;
  cv->kernel_complex = (kt == Y_COMPLEX);
  cv->mode = static_cast<int>(s.value[C_MODE]);
  cv->correlate = static_cast<int>(s.value[C_CORRELATE]);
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
  cv->planning = static_cast<int>(s.value[C_PLANNING]);
  cv->nthreads = cv->side[0].op.nthreads;
  cv->nevals = 0;
  lay_out(cv);

  /* The kernel, kept as complex pairs: its spectrum is made for each
     side on first need. */
  cv->kernel = static_cast<double *>(fftw_malloc(16*static_cast<size_t>(knum)));
  if (cv->kernel == nullptr) morv::raise_message(M_NO_WORKSPACE);
  const void *kdata = ygeta_any(s.kernel_pos + 1, nullptr, nullptr, nullptr);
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

void extract_convolver(void *addr, char *name)
{
  const convolver *cv = static_cast<const convolver *>(addr);
  long index = morv::member_index(name);
  if (index == mode_index) {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy(mode_names[cv->mode]);
  } else if (index == correlate_index) {
    ypush_int(cv->correlate);
  } else if (index == dims_index) {
    push_list(cv->dims);
  } else if (index == kdims_index) {
    push_list(cv->kdims);
  } else if (index == pdims_index) {
    push_list(cv->pdims);
  } else if (index == odims_index) {
    push_list(cv->odims);
  } else if (index == along_index) {
    if (cv->along[0] < 0) ypush_nil();
    else morv::push_longs(cv->along + 1, cv->along[0]);
  } else if (index == real_index) {
    ypush_int(!cv->kernel_complex);
  } else if (index == planning_index) {
    ypush_long(cv->planning);
  } else if (index == nthreads_index) {
    ypush_long(cv->nthreads);
  } else if (index == nevals_index) {
    ypush_long(cv->nevals);
  } else if (index == impl_index) {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy("fftw3");
  } else {
    ypush_nil();
  }
}

}  // namespace
