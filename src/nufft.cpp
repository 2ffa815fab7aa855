/*
 * nufft.cpp --
 *
 * The non-uniform FFT operator made by morv_nufft: its points sorted
 * into bins, its fine grid and FFTW plans, kept between calls; applied
 * as nop(c) or nop(c, 1) (the adjoint).  Types 1 and 2 share one fine
 * grid (type 1 spreads, transforms and corrects; type 2 corrects,
 * transforms and interpolates).  Type 3 spreads its points, rescaled,
 * onto a grid of its own and runs a type 2 of that grid's values at its
 * target frequencies; its adjoint, the type 3 with points and targets
 * exchanged, is made on first need.
 */

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <play.h>
#include <pstdlib.h>

#include "checked.h"
#include "goodlen.h"
#include "guard.h"
#include "keywords.h"
#include "memory.h"
#include "messages.h"
#include "nufft.h"
#include "threads.h"

using morv::nu_grid;
using morv::nu_kernel;
using morv::nu_points;

namespace {

const double two_pi = 6.283185307179586476925286766559;

/* One direction of a type 3: points SRC spread onto grid G1 (lengths
   nf1, its values the modes of INNER), INNER's type 2 at the targets
   TGT; PRE and POST the phases and factors of each point and target. */
struct t3_half {
  int ready;
  int sign;
  nu_grid g1;
  nu_points src;
  nu_grid inner;
  nu_points tgt;
  double *pre, *post;
};

struct nufft_op {
  int type, dim, sign, modeord, nthreads, planning;
  double tol, upsample;
  nu_kernel k;
  long modes[4];        /* [d, n1, ..., nd]; type 3: [d] */
  long m, ntargets;     /* points, targets (type 3) */
  int has_points;
  nu_grid g;            /* types 1 and 2 */
  nu_points p;
  double *xraw[3], *sraw[3];  /* type 3: the coordinates as given */
  t3_half half[2];      /* type 3: [0] as made, [1] the adjoint */
  long nevals;
  double times[3];      /* spreading or interpolation, FFT, the rest */
};

void free_grid(nu_grid *g)
{
  for (int s = 0; s < 2; ++s) {
    if (g->plan[s] != nullptr) fftw_destroy_plan(g->plan[s]);
    g->plan[s] = nullptr;
  }
  if (g->grid != nullptr) fftw_free(g->grid);
  g->grid = nullptr;
  for (int d = 0; d < 3; ++d) {
    if (g->corr[d] != nullptr) fftw_free(g->corr[d]);
    g->corr[d] = nullptr;
  }
}

void free_points(nu_points *p)
{
  if (p->u != nullptr) fftw_free(p->u);
  if (p->perm != nullptr) fftw_free(p->perm);
  if (p->rows != nullptr) fftw_free(p->rows);
  p->u = nullptr;
  p->perm = nullptr;
  p->rows = nullptr;
  p->m = 0;
}

void free_half(t3_half *h)
{
  h->ready = 0;
  /* G1 has no plans of its own: its values feed INNER. */
  free_grid(&h->g1);
  free_grid(&h->inner);
  free_points(&h->src);
  free_points(&h->tgt);
  if (h->pre != nullptr) fftw_free(h->pre);
  if (h->post != nullptr) fftw_free(h->post);
  h->pre = h->post = nullptr;
}

void free_nufft(void *addr)
{
  nufft_op *op = static_cast<nufft_op *>(addr);
  free_grid(&op->g);
  free_points(&op->p);
  for (int d = 0; d < 3; ++d) {
    if (op->xraw[d] != nullptr) fftw_free(op->xraw[d]);
    if (op->sraw[d] != nullptr) fftw_free(op->sraw[d]);
  }
  for (int i = 0; i < 2; ++i) free_half(&op->half[i]);
}

void print_nufft(void *)
{
  y_print("morv nufft operator", 1);
}

void eval_nufft(void *addr, int argc);
void extract_nufft(void *addr, char *name);

y_userobj_t nufft_class = {
  const_cast<char *>("morv_nufft"),
  &free_nufft, &print_nufft, &eval_nufft, &extract_nufft, nullptr};

/* ---- messages with a variable part ---- */

[[noreturn]] void raise_format(int id, const char *a, const char *b = "",
                               const char *c = "")
{
  char msg[256];
  std::snprintf(msg, sizeof msg, morv::message(id), a, b, c);
  y_error(msg);
  __builtin_unreachable();
}

[[noreturn]] void raise_given(int id, int k)
{
  char given[64];
  morv::describe_argument(k, given, sizeof given);
  raise_format(id, given);
}

/* A dimension list as text, "[2,8,9]". */
void list_text(const long *dims, char *buf, size_t n)
{
  size_t used = 0;
  for (long i = 0; i <= dims[0] && used < n; ++i) {
    int w = std::snprintf(buf + used, n - used, "%s%ld", i ? "," : "[", dims[i]);
    used += w > 0 ? static_cast<size_t>(w) : 0;
  }
  if (used < n) std::snprintf(buf + used, n - used, "]");
}

/* ---- memory owned by the operator ---- */

void *own_alloc(double bytes)
{
  if (bytes < 1.0) bytes = 1.0;
  if (bytes > 1e18 || (bytes > 16.0*1048576.0 && !morv::can_map(1.25*bytes))) {
    morv::raise_message(M_NO_WORKSPACE);
  }
  void *p = fftw_malloc(static_cast<size_t>(bytes));
  if (p == nullptr) morv::raise_message(M_NO_WORKSPACE);
  return p;
}

/* The smallest even good length at least N. */
long even_length(long n)
{
  if (n < 2) n = 2;
  for (;;) {
    long g = morv::good_length(n);
    if (g <= 0 || g > morv::max_fftw_length) morv::raise_message(M_LENGTH);
    if ((g & 1) == 0) return g;
    n = g + 1;
  }
}

/* Grid G for modes N (DIM of them) on fine lengths NF: grid and factors
   allocated, no plan yet. */
void make_grid(nu_grid *g, const nu_kernel *k, int dim, const long *n,
               const long *nf, int with_corr = 1)
{
  free_grid(g);
  g->dim = dim;
  long total = 1;
  for (int d = 0; d < 3; ++d) {
    g->n[d] = d < dim ? n[d] : 1;
    g->nf[d] = d < dim ? nf[d] : 1;
    if (!morv::checked_mul(total, g->nf[d], morv::max_elements, &total)) {
      morv::raise_message(M_ELEMENTS);
    }
  }
  g->nftot = total;
  g->grid = static_cast<double *>(own_alloc(16.0*static_cast<double>(total)));
  for (int d = 0; d < dim && with_corr; ++d) {
    g->corr[d] = static_cast<double *>(own_alloc(8.0*static_cast<double>(n[d])));
    morv::nu_corrections(k, n[d], nf[d], g->corr[d]);
  }
}

/* The plan of sign SIGN of grid G, made on first need in the planning
   bracket; the grid's values are lost when it is made. */
fftw_plan grid_plan(nu_grid *g, int sign, int planning, int nthreads)
{
  if (!threads_ready(nthreads)) morv::raise_message(M_THREADS);
  int slot = sign > 0;
  if (g->plan[slot] != nullptr) return g->plan[slot];
  double w = 16.0*static_cast<double>(g->nftot);
  double rough = 0.0;
  long list[4] = {g->dim, g->nf[0], g->nf[1], g->nf[2]};
  rough = morv::rough_lengths(list);
  if (!morv::can_map(morv::planner_need(w, planning, rough))) {
    morv::raise_message(sign < 0 ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN);
  }
  int n[3];
  for (int d = 0; d < g->dim; ++d) n[d] = static_cast<int>(g->nf[g->dim - 1 - d]);
  fftw_complex *z = reinterpret_cast<fftw_complex *>(g->grid);
  morv::planning_guard guard;
  morv::enter_planning(&guard);
  threads_plan_begin(nthreads);
  fftw_plan plan = fftw_plan_dft(g->dim, n, z, z, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD,
                                 morv::planner_rigour(planning));
  threads_plan_end();
  morv::leave_planning(&guard);
  if (plan == nullptr) {
    morv::raise_message(sign < 0 ? M_NO_FORWARD_PLAN : M_NO_BACKWARD_PLAN);
  }
  g->plan[slot] = plan;
  return plan;
}

/* Points P of the M coordinates X[d] (grid units once folded by FOLD)
   on grid lengths NF: sorted into bins.  SCALE and SHIFT map a
   coordinate to radians on the grid: (x - shift)/scale. */
void make_points(nu_points *p, int dim, const long *nf, long m,
                 double *const *x, const double *shift, const double *scale)
{
  free_points(p);
  double md = static_cast<double>(m);
  p->u = static_cast<double *>(own_alloc(8.0*dim*md));
  p->perm = static_cast<long *>(own_alloc(8.0*md));
  long nrows = 0;
  long nbins = morv::nu_bin_count(dim, nf, &nrows);
  p->rows = static_cast<long *>(own_alloc(8.0*(nrows + 1)));
  double *raw = static_cast<double *>(ypush_scratch(8*dim*static_cast<size_t>(m) + 8, nullptr));
  long *counts = static_cast<long *>(ypush_scratch(8*static_cast<size_t>(nbins) + 8, nullptr));
  long *binof = static_cast<long *>(ypush_scratch(8*static_cast<size_t>(m) + 8, nullptr));
  for (long j = 0; j < m; ++j) {
    for (int d = 0; d < dim; ++d) {
      double v = x[d][j];
      if (scale != nullptr) v = (v - shift[d])/scale[d];
      raw[j*dim + d] = morv::nu_fold(v, nf[d]);
    }
  }
  morv::nu_sort(dim, nf, m, raw, counts, binof, p);
  yarg_drop(3);
}

/* ---- creation ---- */

struct nufft_settings {
  double tol, upsample;
  long sign, nthreads, modeord, planning;
  int coord[6];    /* stack positions of X, Y, Z, S, T, U; -1 none */
};

int read_tol(int k, int t, void *settings)
{
  double *tol = &static_cast<nufft_settings *>(settings)->tol;
  *tol = 1e-6;
  if (t == Y_VOID) return M_NONE;
  if ((!morv::is_integer_type(t) && t != Y_FLOAT && t != Y_DOUBLE) || yarg_rank(k) != 0) {
    return M_BAD_TOL;
  }
  double v = ygets_d(k);
  if (!(std::isgreaterequal(v, 1e-15) && std::isless(v, 1.0))) return M_BAD_TOL;
  *tol = v;
  return M_NONE;
}

int read_upsample(int k, int t, void *settings)
{
  double *up = &static_cast<nufft_settings *>(settings)->upsample;
  *up = 2.0;
  if (t == Y_VOID) return M_NONE;
  if ((!morv::is_integer_type(t) && t != Y_FLOAT && t != Y_DOUBLE) || yarg_rank(k) != 0) {
    return M_BAD_UPSAMPLE;
  }
  double v = ygets_d(k);
  if (!(std::isgreaterequal(v, 1.25) && std::islessequal(v, 3.0))) return M_BAD_UPSAMPLE;
  *up = v;
  return M_NONE;
}

int read_sign(int k, int t, void *settings)
{
  long *sign = &static_cast<nufft_settings *>(settings)->sign;
  *sign = -1;
  if (t == Y_VOID) return M_NONE;
  if (!morv::is_integer_type(t) || yarg_rank(k) != 0) return M_BAD_SIGN;
  long v = ygets_l(k);
  if (v != -1 && v != 1) return M_BAD_SIGN;
  *sign = v;
  return M_NONE;
}

template <int I>
int read_coord(int k, int t, void *settings)
{
  static_cast<nufft_settings *>(settings)->coord[I] = t == Y_VOID ? -1 : k;
  return M_NONE;
}

const char *const coord_names[6] = {"X", "Y", "Z", "S", "T", "U"};

const morv::keyword_rule nufft_rules[] = {
  morv::list_key("tol", &read_tol, M_BAD_TOL, 0, "a number from 1e-15 to below 1"),
  morv::list_key("sign", &read_sign, M_BAD_SIGN, 0, "-1 or 1"),
  morv::nthreads_key(offsetof(nufft_settings, nthreads), morv::expect_nthreads),
  morv::list_key("upsample", &read_upsample, M_BAD_UPSAMPLE, 0,
                 "a number from 1.25 to 3"),
  morv::range_key("modeord", offsetof(nufft_settings, modeord), 0, 1, 0,
                  M_BAD_MODEORD, 0, "0 or 1"),
  morv::range_key("planning", offsetof(nufft_settings, planning), 0, 3, 0,
                  M_BAD_PLANNING, morv::KEY_NIL_KEEPS, "0, 1, 2 or 3"),
  morv::list_key("x", &read_coord<0>, M_NONE),
  morv::list_key("y", &read_coord<1>, M_NONE),
  morv::list_key("z", &read_coord<2>, M_NONE),
  morv::list_key("s", &read_coord<3>, M_NONE),
  morv::list_key("t", &read_coord<4>, M_NONE),
  morv::list_key("u", &read_coord<5>, M_NONE)};

const morv::keyword_table nufft_table =
  morv::make_table(nufft_rules, 2, 2, M_NUFFT_ARGS, M_UNKNOWN_KEYWORD);

/* The coordinates at stack positions POS (COUNT of them, named from
   NAMES): real vectors of one length, finite; their data into X, their
   length into *M.  A position of -1 is a missing one. */
void read_coords(const int *pos, int count, const char *const *names, int dim,
                 double **x, long *m)
{
  char d[24];
  std::snprintf(d, sizeof d, "%d", dim);
  for (int i = 0; i < count; ++i) {
    int k = pos[i];
    if (k < 0) raise_format(M_NUFFT_MISSING, names[i], d);
    int t = yarg_typeid(k);
    if ((!morv::is_integer_type(t) && t != Y_FLOAT && t != Y_DOUBLE) || yarg_rank(k) > 1) {
      char given[64];
      morv::describe_argument(k, given, sizeof given);
      raise_format(M_NUFFT_COORD, names[i], given);
    }
    long n = 0;
    x[i] = ygeta_d(k, &n, nullptr);
    for (long j = 0; j < n; ++j) {
      if (!std::isfinite(x[i][j])) {
        raise_format(M_NUFFT_COORD, names[i], "a value not finite");
      }
    }
    if (i == 0) {
      *m = n;
    } else if (n != *m) {
      char msg[192];
      std::snprintf(msg, sizeof msg, morv::message(M_NUFFT_COUNT), names[i], n,
                    names[0], *m);
      y_error(msg);
    }
  }
}

/* The points of a type 1 or 2: folded onto the fine grid and sorted. */
void set_points_12(nufft_op *op, double *const *x, long m)
{
  op->has_points = 0;
  make_points(&op->p, op->dim, op->g.nf, m, x, nullptr, nullptr);
  op->m = m;
  op->has_points = 1;
}

/* Half H of a type 3: from points X (M of them) to targets S (N), of
   sign SIGN, by the rescaling of the reference method: with the points
   within C +- X and the targets within D +- S on each dimension, the
   points go to (x - C)/gamma on a grid of nf1 >= 2 sigma X S/pi + w + 1
   points and the targets to gamma (s - D) times its spacing. */
void make_half(nufft_op *op, t3_half *h, double *const *x, long m,
               double *const *s, long n, int sign)
{
  free_half(h);
  h->sign = sign;
  int dim = op->dim;
  const nu_kernel *k = &op->k;
  double sigma = op->upsample;
  double cx[3] = {0, 0, 0}, cs[3] = {0, 0, 0}, gamma[3] = {1, 1, 1}, alpha[3] = {0, 0, 0};
  long nf1[3], nf2[3];
  for (int d = 0; d < dim; ++d) {
    double lo = x[d][0], hi = x[d][0];
    for (long j = 1; j < m; ++j) {
      lo = x[d][j] < lo ? x[d][j] : lo;
      hi = x[d][j] > hi ? x[d][j] : hi;
    }
    double hx = 0.5*hi - 0.5*lo;
    cx[d] = 0.5*hi + 0.5*lo;
    lo = hi = s[d][0];
    for (long j = 1; j < n; ++j) {
      lo = s[d][j] < lo ? s[d][j] : lo;
      hi = s[d][j] > hi ? s[d][j] : hi;
    }
    double hs = 0.5*hi - 0.5*lo;
    cs[d] = 0.5*hi + 0.5*lo;
    /* A grid of 2 sigma X S/pi points: refused before the product can
       overflow. */
    if (!(hx < 1e150 && hs < 1e150)) morv::raise_message(M_ELEMENTS);
    double want = 2.0*sigma*hx*hs/M_PI + k->w + 1.0;
    if (!(want < 1e15)) morv::raise_message(M_ELEMENTS);
    long len = static_cast<long>(std::ceil(want));
    if (len < 2*k->w) len = 2*k->w;
    nf1[d] = even_length(len);
    if (hs > 0.0) gamma[d] = nf1[d]/(2.0*sigma*hs);
    else if (hx > 0.0) gamma[d] = hx/(M_PI*(1.0 - (k->w + 1.0)/nf1[d]));
    else gamma[d] = 1.0;
    alpha[d] = k->w*M_PI/nf1[d];
    double want2 = sigma*nf1[d];
    nf2[d] = even_length(static_cast<long>(std::ceil(want2)) > 2*k->w
                         ? static_cast<long>(std::ceil(want2)) : 2*k->w);
  }
  /* G1: the spread grid, its values the modes of INNER (FFT order). */
  make_grid(&h->g1, k, dim, nf1, nf1, 0);
  make_grid(&h->inner, k, dim, nf1, nf2);
  make_points(&h->src, dim, nf1, m, x, cx, gamma);
  /* The targets' coordinates on INNER: gamma (s - D) 2 pi/nf1. */
  double tscale[3], tshift[3];
  for (int d = 0; d < dim; ++d) {
    tscale[d] = nf1[d]/(two_pi*gamma[d]);
    tshift[d] = cs[d];
  }
  make_points(&h->tgt, dim, nf2, n, s, tshift, tscale);
  h->pre = static_cast<double *>(own_alloc(16.0*static_cast<double>(m)));
  h->post = static_cast<double *>(own_alloc(16.0*static_cast<double>(n)));
  for (long j = 0; j < m; ++j) {
    double ph = 0.0;
    for (int d = 0; d < dim; ++d) ph += cs[d]*(x[d][j] - cx[d]);
    h->pre[2*j] = std::cos(sign*ph);
    h->pre[2*j + 1] = std::sin(sign*ph);
  }
  double *xi = static_cast<double *>(ypush_scratch(8*static_cast<size_t>(n) + 8, nullptr));
  double *f = static_cast<double *>(ypush_scratch(8*static_cast<size_t>(n) + 8, nullptr));
  for (long j = 0; j < n; ++j) {
    double ph = 0.0;
    for (int d = 0; d < dim; ++d) ph += s[d][j]*cx[d];
    h->post[2*j] = std::cos(sign*ph);
    h->post[2*j + 1] = std::sin(sign*ph);
  }
  for (int d = 0; d < dim; ++d) {
    for (long j = 0; j < n; ++j) xi[j] = gamma[d]*(s[d][j] - cs[d])*alpha[d];
    morv::nu_correction(k, n, xi, f);
    for (long j = 0; j < n; ++j) {
      h->post[2*j] *= f[j];
      h->post[2*j + 1] *= f[j];
    }
  }
  yarg_drop(2);
  h->ready = 1;
}

/* The points and targets of a type 3, kept as given, and its first
   half made. */
void set_points_3(nufft_op *op, double *const *x, long m, double *const *s, long n)
{
  op->has_points = 0;
  for (int i = 0; i < 2; ++i) free_half(&op->half[i]);
  for (int d = 0; d < op->dim; ++d) {
    if (op->xraw[d] != nullptr) fftw_free(op->xraw[d]);
    if (op->sraw[d] != nullptr) fftw_free(op->sraw[d]);
    op->xraw[d] = op->sraw[d] = nullptr;
    op->xraw[d] = static_cast<double *>(own_alloc(8.0*static_cast<double>(m)));
    op->sraw[d] = static_cast<double *>(own_alloc(8.0*static_cast<double>(n)));
    std::memcpy(op->xraw[d], x[d], 8*static_cast<size_t>(m));
    std::memcpy(op->sraw[d], s[d], 8*static_cast<size_t>(n));
  }
  op->m = m;
  op->ntargets = n;
  make_half(op, &op->half[0], op->xraw, m, op->sraw, n, op->sign);
  op->has_points = 1;
}

/* The coordinates at positions POS (X, Y, Z, then S, T, U) set as the
   points of OP, checked first. */
void set_points(nufft_op *op, const int *pos)
{
  int dim = op->dim;
  double *x[3] = {nullptr, nullptr, nullptr}, *s[3] = {nullptr, nullptr, nullptr};
  long m = 0, n = 0;
  read_coords(pos, dim, coord_names, dim, x, &m);
  if (op->type == 3) read_coords(pos + 3, dim, coord_names + 3, dim, s, &n);
  if (op->type == 3) set_points_3(op, x, m, s, n);
  else set_points_12(op, x, m);
}

}  // namespace

extern "C" void morv_fftw3_nufft(int argc)
{
  if (yarg_subroutine()) morv::raise_message(M_NUFFT_FUNCTION);
  nufft_settings s;
  int pos[2];
  morv::keyword_fault bad;
  int fault = morv::read_keywords(&nufft_table, argc, &s, pos, nullptr, &bad);
  if (fault != M_NONE) morv::raise_keyword_fault(&nufft_table, fault, &bad);
  int tk = pos[0], dk = pos[1];
  int tt = yarg_typeid(tk);
  if (!morv::is_integer_type(tt) || yarg_rank(tk) != 0 || ygets_l(tk) < 1 ||
      ygets_l(tk) > 3) {
    raise_given(M_NUFFT_TYPE, tk);
  }
  int type = static_cast<int>(ygets_l(tk));
  long modes[4] = {0, 1, 1, 1};
  int dt = yarg_typeid(dk);
  if (type == 3) {
    long cnt = 0;
    long vd[MORV_DIMLIST_SIZE];
    const long *v = morv::is_integer_type(dt) ? ygeta_l(dk, &cnt, vd) : nullptr;
    if (v == nullptr || vd[0] > 1 || cnt != 1 || v[0] < 1 || v[0] > 3) {
      raise_given(M_NUFFT_DIMS, dk);
    }
    modes[0] = v[0];
  } else {
    const long *v = morv::read_dimlist(dk, dt);
    if (v == nullptr || v[0] < 1 || v[0] > 3) raise_given(M_NUFFT_DIMS, dk);
    for (long i = 0; i <= v[0]; ++i) modes[i] = v[i];
  }
  int dim = static_cast<int>(modes[0]);
  /* Coordinates beyond the dimensions, or targets of a type 1 or 2. */
  char dtext[24];
  std::snprintf(dtext, sizeof dtext, "%d", dim);
  for (int i = 0; i < 6; ++i) {
    bool wanted = (i % 3) < dim && (i < 3 || type == 3);
    if (s.coord[i] >= 0 && !wanted) {
      char tt3[8];
      std::snprintf(tt3, sizeof tt3, "%d", type);
      raise_format(M_NUFFT_EXTRA, coord_names[i], tt3, dtext);
    }
  }
  bool any = false;
  for (int i = 0; i < 6; ++i) any = any || s.coord[i] >= 0;

  nufft_op *op = static_cast<nufft_op *>(ypush_obj(yfunc_obj(&nufft_class),
                                                   sizeof(nufft_op)));
  std::memset(op, 0, sizeof(nufft_op));
  op->type = type;
  op->dim = dim;
  op->sign = static_cast<int>(s.sign);
  op->modeord = static_cast<int>(s.modeord);
  op->nthreads = threads_available() ? static_cast<int>(s.nthreads) : 1;
  op->planning = static_cast<int>(s.planning);
  op->tol = s.tol;
  op->upsample = s.upsample;
  op->k = morv::nu_kernel_for(s.tol, s.upsample);
  for (int i = 0; i < 4; ++i) op->modes[i] = modes[i];
  if (type != 3) {
    long nf[3];
    long total = 1;
    for (int d = 0; d < dim; ++d) {
      double want = std::ceil(s.upsample*modes[d + 1]);
      if (!(want < 1e15)) morv::raise_message(M_ELEMENTS);
      long len = static_cast<long>(want);
      if (len < 2*op->k.w) len = 2*op->k.w;
      nf[d] = even_length(len);
      if (!morv::checked_mul(total, modes[d + 1], morv::max_elements, &total)) {
        morv::raise_message(M_ELEMENTS);
      }
    }
    make_grid(&op->g, &op->k, dim, modes + 1, nf);
  }
  /* The stack grew by the operator: the keywords' positions moved. */
  if (any) {
    int cpos[6];
    for (int i = 0; i < 6; ++i) cpos[i] = s.coord[i] >= 0 ? s.coord[i] + 1 : -1;
    set_points(op, cpos);
    /* Scratch arrays are dropped; the operator is on top again. */
  }
}

extern "C" void morv_fftw3_nufft_points(int argc)
{
  if (argc < 2) morv::raise_message(M_NUFFT_POINTS_SYNTAX);
  for (int i = 0; i < argc; ++i) {
    if (yarg_key(i) >= 0) morv::raise_message(M_NUFFT_POINTS_SYNTAX);
  }
  int ok = yarg_typeid(argc - 1) == Y_OPAQUE;
  const char *name = ok ? static_cast<const char *>(yget_obj(argc - 1, nullptr)) : nullptr;
  if (name == nullptr || std::strcmp(name, "morv_nufft") != 0) {
    morv::raise_message(M_NUFFT_NOT_OP);
  }
  nufft_op *op = static_cast<nufft_op *>(yget_obj(argc - 1, &nufft_class));
  int want = op->type == 3 ? 2*op->dim : op->dim;
  if (argc - 1 != want) morv::raise_message(M_NUFFT_POINTS_SYNTAX);
  int pos[6] = {-1, -1, -1, -1, -1, -1};
  for (int i = 0; i < op->dim; ++i) pos[i] = argc - 2 - i;
  if (op->type == 3) {
    for (int i = 0; i < op->dim; ++i) pos[3 + i] = argc - 2 - op->dim - i;
  }
  set_points(op, pos);
  ypush_nil();
}

namespace {

double now()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9*t.tv_nsec;
}

/* Whether the input's leading dimensions are WANT (rank first); the
   product of the trailing ones into *NVEC. */
bool leading(const long *dims, const long *want, long *nvec)
{
  if (dims[0] < want[0]) {
    /* A single point or mode may come as a scalar. */
    long total = 1;
    for (long i = 1; i <= want[0]; ++i) total *= want[i];
    if (dims[0] == 0 && total == 1) {
      *nvec = 1;
      return true;
    }
    return false;
  }
  for (long i = 1; i <= want[0]; ++i) {
    if (dims[i] != want[i]) return false;
  }
  long v = 1;
  for (long i = want[0] + 1; i <= dims[0]; ++i) v *= dims[i];
  *nvec = v;
  return true;
}

/* Type 1 of sign SIGN on the operator's grid: strengths C (points side)
   to modes F. */
void run_type1(nufft_op *op, fftw_plan plan, const double *c, double *f)
{
  double t0 = now();
  std::memset(op->g.grid, 0, 16*static_cast<size_t>(op->g.nftot));
  double t1 = now();
  morv::nu_spread(&op->k, &op->g, &op->p, c, nullptr, op->nthreads);
  double t2 = now();
  fftw_execute(plan);
  double t3 = now();
  morv::nu_grid_to_modes(&op->g, op->modeord, f);
  double t4 = now();
  op->times[0] += t2 - t1;
  op->times[1] += t3 - t2;
  op->times[2] += (t1 - t0) + (t4 - t3);
}

void run_type2(nufft_op *op, fftw_plan plan, const double *f, double *c)
{
  double t0 = now();
  morv::nu_modes_to_grid(&op->g, op->modeord, f);
  double t1 = now();
  fftw_execute(plan);
  double t2 = now();
  morv::nu_interp(&op->k, &op->g, &op->p, c, nullptr, op->nthreads);
  double t3 = now();
  op->times[0] += t3 - t2;
  op->times[1] += t2 - t1;
  op->times[2] += t1 - t0;
}

void run_type3(nufft_op *op, t3_half *h, fftw_plan plan, const double *c, double *f)
{
  double t0 = now();
  std::memset(h->g1.grid, 0, 16*static_cast<size_t>(h->g1.nftot));
  double t1 = now();
  morv::nu_spread(&op->k, &h->g1, &h->src, c, h->pre, op->nthreads);
  double t2 = now();
  morv::nu_modes_to_grid(&h->inner, 1, h->g1.grid);
  double t3 = now();
  fftw_execute(plan);
  double t4 = now();
  morv::nu_interp(&op->k, &h->inner, &h->tgt, f, h->post, op->nthreads);
  double t5 = now();
  op->times[0] += (t2 - t1) + (t5 - t4);
  op->times[1] += t4 - t3;
  op->times[2] += (t1 - t0) + (t3 - t2);
}

void eval_nufft(void *addr, int argc)
{
  nufft_op *op = static_cast<nufft_op *>(addr);
  for (int i = 0; i < argc; ++i) {
    if (yarg_key(i) >= 0) morv::raise_message(M_NUFFT_SYNTAX);
  }
  if (argc < 1 || argc > 2) morv::raise_message(M_NUFFT_SYNTAX);
  int adjoint = 0;
  if (argc == 2 && !yarg_nil(0)) {
    int t = yarg_typeid(0);
    if (!morv::is_integer_type(t) || yarg_rank(0) != 0 || ygets_l(0) < 0 ||
        ygets_l(0) > 1) {
      raise_given(M_NUFFT_JOB, 0);
    }
    adjoint = static_cast<int>(ygets_l(0));
  }
  int k = argc - 1;
  int t = yarg_typeid(k);
  if (t < Y_CHAR || t > Y_COMPLEX) morv::raise_message(M_TYPE);
  if (!op->has_points) morv::raise_message(M_NUFFT_NO_POINTS);

  /* Which side is given: points (or targets) or modes. */
  long pside[2] = {1, op->m}, tside[2] = {1, op->ntargets};
  const long *in_want, *out_want;
  bool modes_in = (op->type == 2 && !adjoint) || (op->type == 1 && adjoint);
  if (op->type == 3) {
    in_want = adjoint ? tside : pside;
    out_want = adjoint ? pside : tside;
  } else {
    in_want = modes_in ? op->modes : pside;
    out_want = modes_in ? pside : op->modes;
  }
  long dims[MORV_DIMLIST_SIZE];
  long count = 0;
  ygeta_any(k, &count, dims, nullptr);
  long nvec = 0;
  if (!leading(dims, in_want, &nvec)) {
    char w[96], g[96];
    list_text(in_want, w, sizeof w);
    list_text(dims, g, sizeof g);
    raise_format(M_NUFFT_SHAPE, (op->type != 3 && modes_in) ? "modes" : "strengths", w, g);
  }
  long trail = dims[0] >= in_want[0] ? dims[0] - in_want[0] : 0;
  if (out_want[0] + trail > MORV_MAX_RANK) morv::raise_message(M_RANK);
  long odims[MORV_DIMLIST_SIZE];
  odims[0] = out_want[0] + trail;
  for (long i = 1; i <= out_want[0]; ++i) odims[i] = out_want[i];
  for (long i = 1; i <= trail; ++i) odims[out_want[0] + i] = dims[in_want[0] + i];
  long nin = 1, nout = 1;
  for (long i = 1; i <= in_want[0]; ++i) nin *= in_want[i];
  for (long i = 1; i <= out_want[0]; ++i) nout *= out_want[i];

  /* The grid and plan this call needs, before anything is written. */
  int sign = adjoint ? -op->sign : op->sign;
  t3_half *h = nullptr;
  fftw_plan plan;
  if (op->type == 3) {
    h = &op->half[adjoint];
    if (!h->ready) {
      make_half(op, h, op->sraw, op->ntargets, op->xraw, op->m, sign);
    }
    plan = grid_plan(&h->inner, sign, op->planning, op->nthreads);
  } else {
    plan = grid_plan(&op->g, sign, op->planning, op->nthreads);
  }
  const double *c = ygeta_z(k, nullptr, nullptr);
  double *out = ypush_z(odims);
  for (int i = 0; i < 3; ++i) op->times[i] = 0.0;

  morv::transform_guard guard;
  morv::enter_transform(&guard, 1);
  for (long v = 0; v < nvec; ++v) {
    const double *in = c + 2*nin*v;
    double *o = out + 2*nout*v;
    if (op->type == 3) run_type3(op, h, plan, in, o);
    else if (modes_in) run_type2(op, plan, in, o);
    else run_type1(op, plan, in, o);
  }
  morv::leave_transform(&guard);
  /* An interrupt held over the call lands here (release_alarm jumps to
     the interpreter), before the result is assigned and before the call
     counts: such a call changes nothing. */
  morv::release_alarm(&guard);
  if (!p_signalling) ++op->nevals;
}

enum nufft_member { N_TYPE, N_DIMS, N_NPOINTS, N_NTARGETS, N_TOL, N_WIDTH,
                    N_BETA, N_UPSAMPLE, N_NEVALS, N_SIGN, N_MODEORD,
                    N_NTHREADS, N_PLANNING, N_NF, N_TIMES, N_MEMBERS };
const char *const nufft_members[N_MEMBERS] = {
  "type", "dims", "npoints", "ntargets", "tol", "width", "beta", "upsample",
  "nevals", "sign", "modeord", "nthreads", "planning", "nf", "times"};

void extract_nufft(void *addr, char *name)
{
  const nufft_op *op = static_cast<const nufft_op *>(addr);
  switch (morv::name_row(name, nufft_members, N_MEMBERS)) {
  case N_TYPE: ypush_long(op->type); break;
  case N_DIMS: morv::push_longs(op->modes, op->type == 3 ? 1 : op->dim + 1); break;
  case N_NPOINTS: ypush_long(op->has_points ? op->m : 0); break;
  case N_NTARGETS:
    if (op->type == 3) ypush_long(op->has_points ? op->ntargets : 0);
    else ypush_nil();
    break;
  case N_TOL: ypush_double(op->tol); break;
  case N_WIDTH: ypush_long(op->k.w); break;
  case N_BETA: ypush_double(op->k.beta); break;
  case N_UPSAMPLE: ypush_double(op->upsample); break;
  case N_NEVALS: ypush_long(op->nevals); break;
  case N_SIGN: ypush_long(op->sign); break;
  case N_MODEORD: ypush_long(op->modeord); break;
  case N_NTHREADS: ypush_long(op->nthreads); break;
  case N_PLANNING: ypush_long(op->planning); break;
  case N_NF: {
    const nu_grid *g = op->type == 3 ? &op->half[0].inner : &op->g;
    if (op->type == 3 && !op->half[0].ready) {
      ypush_nil();
      break;
    }
    long list[4] = {op->dim, g->nf[0], g->nf[1], g->nf[2]};
    morv::push_longs(list, op->dim + 1);
    break;
  }
  case N_TIMES: {
    long d[2] = {1, 3};
    double *v = ypush_d(d);
    for (int i = 0; i < 3; ++i) v[i] = op->times[i];
    break;
  }
  default: ypush_nil();
  }
}

}  // namespace
