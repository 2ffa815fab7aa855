/*
 * nufft_core.cpp --
 *
 * The computing parts of the non-uniform FFTs (nufft.h): the kernel and
 * its Fourier transform, the sorting of points into bins, spreading,
 * interpolation and the moves between a fine grid and its modes.  The
 * kernel is evaluated directly (one exp and one sqrt per value).
 */

#include "nufft.h"

#include <cmath>
#include <cstring>

#include "threads.h"

namespace morv {

namespace {

const double two_pi = 6.283185307179586476925286766559;

/* Gauss-Legendre nodes and weights of N points (N even, at most 128) on
   [0, 1] of the symmetric rule on [-1, 1]: N/2 positive nodes, weights
   doubled so that they integrate an even function over [-1, 1]. */
void gauss_legendre_half(int n, double *z, double *wt)
{
  for (int i = 0; i < n/2; ++i) {
    double x = std::cos(M_PI*(i + 0.75)/(n + 0.5));
    double dp = 1.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= n; ++k) {
        double p2 = ((2.0*k - 1.0)*x*p1 - (k - 1.0)*p0)/k;
        p0 = p1;
        p1 = p2;
      }
      dp = n*(x*p1 - p0)/(x*x - 1.0);
      double dx = p1/dp;
      x -= dx;
      if (std::fabs(dx) < 1e-16) break;
    }
    /* Recompute the derivative at the converged node. */
    double p0 = 1.0, p1 = x;
    for (int k = 2; k <= n; ++k) {
      double p2 = ((2.0*k - 1.0)*x*p1 - (k - 1.0)*p0)/k;
      p0 = p1;
      p1 = p2;
    }
    dp = n*(x*p1 - p0)/(x*x - 1.0);
    z[i] = x;
    wt[i] = 2.0*2.0/((1.0 - x*x)*dp*dp);
  }
}

/* Quadrature nodes for kernel width W: enough that the rule's error is
   far below the kernel's own. */
int quad_points(int w)
{
  int n = 4*w + 24;
  return n + (n & 1);
}

inline double phi(const nu_kernel *k, double z)
{
  double t = 1.0 - z*z;
  return std::exp(k->beta*(std::sqrt(t > 0.0 ? t : 0.0) - 1.0));
}

}  // namespace

nu_kernel nu_kernel_for(double tol, double sigma)
{
  double c = std::sqrt(0.5/(1.0 - 1.0/sigma));
  int w = static_cast<int>(std::ceil(c*std::log10(2.0/tol) - 1e-9)) + 1;
  if (w < 2) w = 2;
  /* Rounding, not the kernel, bounds the error from w = 16 on. */
  if (w > nu_max_width) w = nu_max_width;
  nu_kernel k;
  k.w = w;
  k.beta = 2.30*w*(1.0 - 1.0/(2.0*sigma))/0.75;
  return k;
}

void nu_correction(const nu_kernel *k, long count, const double *xi,
                   double *out)
{
  double z[64], wt[64], f[64];
  int n = quad_points(k->w);
  gauss_legendre_half(n, z, wt);
  for (int q = 0; q < n/2; ++q) f[q] = wt[q]*phi(k, z[q]);
  for (long i = 0; i < count; ++i) {
    double s = 0.0;
    for (int q = 0; q < n/2; ++q) s += f[q]*std::cos(xi[i]*z[q]);
    out[i] = (2.0/k->w)/s;
  }
}

void nu_corrections(const nu_kernel *k, long n, long nf, double *out)
{
  double z[64], wt[64], f[64];
  int nq = quad_points(k->w);
  gauss_legendre_half(nq, z, wt);
  for (int q = 0; q < nq/2; ++q) f[q] = wt[q]*phi(k, z[q]);
  /* The kernel's half width in radians: alpha = w*pi/nf.  cos(k alpha z)
     by rotation from k = 0, started afresh every 64 modes so that no
     rounding builds up. */
  double alpha = k->w*M_PI/static_cast<double>(nf);
  long kmin = -(n/2);
  double c[64], s[64], cs[64], sn[64];
  for (long i = 0; i < n; ++i) {
    long kk = kmin + i;
    if (i % 64 == 0) {
      for (int q = 0; q < nq/2; ++q) {
        c[q] = std::cos(kk*alpha*z[q]);
        s[q] = std::sin(kk*alpha*z[q]);
        cs[q] = std::cos(alpha*z[q]);
        sn[q] = std::sin(alpha*z[q]);
      }
    }
    double sum = 0.0;
    for (int q = 0; q < nq/2; ++q) {
      sum += f[q]*c[q];
      double cn = c[q]*cs[q] - s[q]*sn[q];
      s[q] = s[q]*cs[q] + c[q]*sn[q];
      c[q] = cn;
    }
    out[i] = (2.0/k->w)/sum;
  }
}

void nu_bin_sizes(int dim, long *bins)
{
  static const long b[3][3] = {{32, 1, 1}, {32, 8, 1}, {16, 4, 4}};
  for (int d = 0; d < 3; ++d) bins[d] = b[dim - 1][d];
}

long nu_bin_count(int dim, const long *nf, long *nrows)
{
  long bins[3];
  nu_bin_sizes(dim, bins);
  long total = 1;
  for (int d = 0; d < dim; ++d) {
    long nb = (nf[d] + bins[d] - 1)/bins[d];
    total *= nb;
    if (d == dim - 1) *nrows = nb;
  }
  return total;
}

double nu_fold(double x, long nf)
{
  /* fmod first, exact: a huge coordinate cannot overflow the scaling. */
  double u = std::fmod(x, two_pi)*(static_cast<double>(nf)/two_pi);
  double n = static_cast<double>(nf);
  u -= n*std::floor(u/n);
  if (u >= n) u -= n;
  if (u < 0.0) u = 0.0;
  return u;
}

void nu_sort(int dim, const long *nf, long m, const double *raw, long *counts,
             long *binof, nu_points *p)
{
  long bins[3], nb[3] = {1, 1, 1};
  nu_bin_sizes(dim, bins);
  long total = 1;
  for (int d = 0; d < dim; ++d) {
    nb[d] = (nf[d] + bins[d] - 1)/bins[d];
    total *= nb[d];
  }
  std::memset(counts, 0, sizeof(long)*total);
  /* Counting sort by bin, the slowest dimension outermost. */
  for (long j = 0; j < m; ++j) {
    long b = 0;
    for (int d = dim - 1; d >= 0; --d) {
      long i = static_cast<long>(raw[j*dim + d])/bins[d];
      if (i >= nb[d]) i = nb[d] - 1;
      b = b*nb[d] + i;
    }
    binof[j] = b;
    ++counts[b];
  }
  long at = 0;
  for (long b = 0; b < total; ++b) {
    long c = counts[b];
    counts[b] = at;
    at += c;
  }
  long per_row = total/nb[dim - 1];
  p->nrows = nb[dim - 1];
  p->rowlen = bins[dim - 1];
  for (long r = 0; r <= p->nrows; ++r) {
    p->rows[r] = r < p->nrows ? counts[r*per_row] : m;
  }
  for (long j = 0; j < m; ++j) {
    long to = counts[binof[j]]++;
    p->perm[to] = j;
    for (int d = 0; d < dim; ++d) p->u[to*dim + d] = raw[j*dim + d];
  }
  p->m = m;
}

namespace {

/* The kernel values at the W grid points from ceil(u - w/2) on, and
   their grid indices, folded onto [0, nf). */
inline void kernel_row(const nu_kernel *k, double u, long nf, double *ker,
                       long *ix)
{
  int w = k->w;
  double hw = 0.5*w;
  long i0 = static_cast<long>(std::ceil(u - hw));
  double inv = 1.0/hw;
  for (int i = 0; i < w; ++i) {
    double z = (static_cast<double>(i0 + i) - u)*inv;
    double t = 1.0 - z*z;
    ker[i] = std::exp(k->beta*(std::sqrt(t > 0.0 ? t : 0.0) - 1.0));
    long g = i0 + i;
    if (g < 0) g += nf;
    else if (g >= nf) g -= nf;
    ix[i] = g;
  }
}

struct spread_ctx {
  const nu_kernel *k;
  const nu_grid *g;
  const nu_points *p;
  const double *c;
  const double *phase;
  double *out;
  const double *post;
  long slabs;       /* slab threading: slabs in all, rows per slab */
  long parity;
};

template <int D>
inline __attribute__((always_inline))
void spread_points(const spread_ctx *s, long first, long last)
{
  const nu_kernel *k = s->k;
  const nu_grid *g = s->g;
  const int w = k->w;
  double *grid = g->grid;
  const long n0 = g->nf[0], n1 = D > 1 ? g->nf[1] : 1;
  double ker[3][nu_max_width];
  long ix[3][nu_max_width];
  for (long j = first; j < last; ++j) {
    long o = s->p->perm[j];
    double cr = s->c[2*o], ci = s->c[2*o + 1];
    if (s->phase != nullptr) {
      double pr = s->phase[2*o], pi = s->phase[2*o + 1];
      double t = cr*pr - ci*pi;
      ci = cr*pi + ci*pr;
      cr = t;
    }
    for (int d = 0; d < D; ++d) kernel_row(k, s->p->u[j*D + d], g->nf[d], ker[d], ix[d]);
    if (D == 1) {
      for (int i = 0; i < w; ++i) {
        double *q = grid + 2*ix[0][i];
        q[0] += cr*ker[0][i];
        q[1] += ci*ker[0][i];
      }
    } else if (D == 2) {
      for (int i1 = 0; i1 < w; ++i1) {
        double vr = cr*ker[1][i1], vi = ci*ker[1][i1];
        double *row = grid + 2*n0*ix[1][i1];
        for (int i = 0; i < w; ++i) {
          double *q = row + 2*ix[0][i];
          q[0] += vr*ker[0][i];
          q[1] += vi*ker[0][i];
        }
      }
    } else {
      /* The row's values as complex pairs first: a row that does not
         wrap is then added contiguously. */
      double kc[2*nu_max_width];
      for (int i = 0; i < w; ++i) {
        kc[2*i] = cr*ker[0][i];
        kc[2*i + 1] = ci*ker[0][i];
      }
      bool straight = ix[0][w - 1] == ix[0][0] + w - 1;
      for (int i2 = 0; i2 < w; ++i2) {
        double *plane = grid + 2*n0*n1*ix[2][i2];
        for (int i1 = 0; i1 < w; ++i1) {
          double v = ker[2][i2]*ker[1][i1];
          double *row = plane + 2*n0*ix[1][i1];
          if (straight) {
            double *q = row + 2*ix[0][0];
            for (int i = 0; i < 2*w; ++i) q[i] += v*kc[i];
          } else {
            for (int i = 0; i < w; ++i) {
              double *q = row + 2*ix[0][i];
              q[0] += v*kc[2*i];
              q[1] += v*kc[2*i + 1];
            }
          }
        }
      }
    }
  }
}

template <int D>
inline __attribute__((always_inline))
void interp_points(const spread_ctx *s, long first, long last)
{
  const nu_kernel *k = s->k;
  const nu_grid *g = s->g;
  const int w = k->w;
  const double *grid = g->grid;
  const long n0 = g->nf[0], n1 = D > 1 ? g->nf[1] : 1;
  double ker[3][nu_max_width];
  long ix[3][nu_max_width];
  for (long j = first; j < last; ++j) {
    for (int d = 0; d < D; ++d) kernel_row(k, s->p->u[j*D + d], g->nf[d], ker[d], ix[d]);
    double sr = 0.0, si = 0.0;
    if (D == 1) {
      for (int i = 0; i < w; ++i) {
        const double *q = grid + 2*ix[0][i];
        sr += q[0]*ker[0][i];
        si += q[1]*ker[0][i];
      }
    } else if (D == 2) {
      for (int i1 = 0; i1 < w; ++i1) {
        const double *row = grid + 2*n0*ix[1][i1];
        double rr = 0.0, ri = 0.0;
        for (int i = 0; i < w; ++i) {
          const double *q = row + 2*ix[0][i];
          rr += q[0]*ker[0][i];
          ri += q[1]*ker[0][i];
        }
        sr += rr*ker[1][i1];
        si += ri*ker[1][i1];
      }
    } else {
      for (int i2 = 0; i2 < w; ++i2) {
        const double *plane = grid + 2*n0*n1*ix[2][i2];
        double pr = 0.0, pi = 0.0;
        for (int i1 = 0; i1 < w; ++i1) {
          const double *row = plane + 2*n0*ix[1][i1];
          double rr = 0.0, ri = 0.0;
          for (int i = 0; i < w; ++i) {
            const double *q = row + 2*ix[0][i];
            rr += q[0]*ker[0][i];
            ri += q[1]*ker[0][i];
          }
          pr += rr*ker[1][i1];
          pi += ri*ker[1][i1];
        }
        sr += pr*ker[2][i2];
        si += pi*ker[2][i2];
      }
    }
    long o = s->p->perm[j];
    if (s->post != nullptr) {
      double qr = s->post[2*o], qi = s->post[2*o + 1];
      double t = sr*qr - si*qi;
      si = sr*qi + si*qr;
      sr = t;
    }
    s->out[2*o] = sr;
    s->out[2*o + 1] = si;
  }
}

/* The loops compiled twice on x86-64: for the processors of AVX2 and
   FMA (chosen when the library is loaded) and for the baseline the
   package is built for. */
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MORV_NU_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define MORV_NU_CLONES
#endif

MORV_NU_CLONES void spread_1(const spread_ctx *s, long a, long b) { spread_points<1>(s, a, b); }
MORV_NU_CLONES void spread_2(const spread_ctx *s, long a, long b) { spread_points<2>(s, a, b); }
MORV_NU_CLONES void spread_3(const spread_ctx *s, long a, long b) { spread_points<3>(s, a, b); }
MORV_NU_CLONES void interp_1(const spread_ctx *s, long a, long b) { interp_points<1>(s, a, b); }
MORV_NU_CLONES void interp_2(const spread_ctx *s, long a, long b) { interp_points<2>(s, a, b); }
MORV_NU_CLONES void interp_3(const spread_ctx *s, long a, long b) { interp_points<3>(s, a, b); }

template <int D>
void spread_any(const spread_ctx *s, long first, long last)
{
  if (D == 1) spread_1(s, first, last);
  else if (D == 2) spread_2(s, first, last);
  else spread_3(s, first, last);
}

template <int D>
void interp_any(const spread_ctx *s, long first, long last)
{
  if (D == 1) interp_1(s, first, last);
  else if (D == 2) interp_2(s, first, last);
  else interp_3(s, first, last);
}

template <int D>
void spread_range(long first, long last, void *ctx)
{
  spread_any<D>(static_cast<const spread_ctx *>(ctx), first, last);
}

/* Slabs FIRST to LAST - 1 of one parity: slab 2i + parity covers the
   bin rows of the slowest dimension from its share on; slabs of one
   parity are a slab apart, at least w grid points, so they never write
   the same grid points. */
template <int D>
void spread_slabs(long first, long last, void *ctx)
{
  const spread_ctx *s = static_cast<const spread_ctx *>(ctx);
  const nu_points *p = s->p;
  for (long i = first; i < last; ++i) {
    long slab = 2*i + s->parity;
    long r0 = slab*p->nrows/s->slabs, r1 = (slab + 1)*p->nrows/s->slabs;
    spread_any<D>(s, p->rows[r0], p->rows[r1]);
  }
}

template <int D>
void interp_range(long first, long last, void *ctx)
{
  interp_any<D>(static_cast<const spread_ctx *>(ctx), first, last);
}

/* How many bytes of work the thread pool is told a loop writes: enough
   kernel products make a split worth it. */
size_t work_bytes(const nu_kernel *k, int dim, long m)
{
  double per = 16.0;
  for (int d = 0; d < dim; ++d) per *= k->w;
  double b = per*static_cast<double>(m);
  return b > 1e18 ? static_cast<size_t>(1e18) : static_cast<size_t>(b);
}

}  // namespace

void nu_spread(const nu_kernel *k, const nu_grid *g, const nu_points *p,
               const double *c, const double *phase, int nthreads)
{
  spread_ctx s = {k, g, p, c, phase, nullptr, nullptr, 0, 0};
  threads_split_body *range[3] = {&spread_range<1>, &spread_range<2>,
                                  &spread_range<3>};
  threads_split_body *slabs[3] = {&spread_slabs<1>, &spread_slabs<2>,
                                  &spread_slabs<3>};
  /* Slabs of at least w + one row's length, an even count, one pair a
     thread at least. */
  long thick = (k->w + p->rowlen - 1)/p->rowlen + 1;
  long most = p->nrows/thick;
  most -= most & 1;
  long want = 2L*nthreads;
  size_t bytes = work_bytes(k, g->dim, p->m);
  if (nthreads <= 1 || most < want || bytes < threads_split_min_bytes) {
    range[g->dim - 1](0, p->m, &s);
    return;
  }
  s.slabs = want;
  for (int parity = 0; parity < 2; ++parity) {
    s.parity = parity;
    threads_split(nthreads, want/2, bytes, slabs[g->dim - 1], &s);
  }
}

void nu_interp(const nu_kernel *k, const nu_grid *g, const nu_points *p,
               double *out, const double *post, int nthreads)
{
  spread_ctx s = {k, g, p, nullptr, nullptr, out, post, 0, 0};
  threads_split_body *range[3] = {&interp_range<1>, &interp_range<2>,
                                  &interp_range<3>};
  threads_split(nthreads, p->m, work_bytes(k, g->dim, p->m),
                range[g->dim - 1], &s);
}

namespace {

/* Position in the mode array of mode number KK of a dimension of N
   modes: centred (first is -n/2) or FFT-ordered. */
inline long mode_slot(long kk, long n, int modeord)
{
  if (!modeord) return kk + n/2;
  return kk >= 0 ? kk : kk + n;
}

/* The kept modes, each times its correction: from the fine grid into F
   (TO_GRID 0), or from F into the fine grid (TO_GRID 1), whose other
   elements the caller has cleared. */
void copy_modes(const nu_grid *g, int modeord, double *f, int to_grid)
{
  long n[3] = {1, 1, 1}, nf[3] = {1, 1, 1};
  for (int d = 0; d < g->dim; ++d) {
    n[d] = g->n[d];
    nf[d] = g->nf[d];
  }
  for (long i2 = 0; i2 < n[2]; ++i2) {
    long k2 = i2 - n[2]/2;
    double c2 = g->dim > 2 ? g->corr[2][i2] : 1.0;
    long s2 = mode_slot(k2, n[2], modeord), q2 = k2 < 0 ? k2 + nf[2] : k2;
    for (long i1 = 0; i1 < n[1]; ++i1) {
      long k1 = i1 - n[1]/2;
      double c12 = c2*(g->dim > 1 ? g->corr[1][i1] : 1.0);
      long s1 = mode_slot(k1, n[1], modeord), q1 = k1 < 0 ? k1 + nf[1] : k1;
      double *modes = f + 2*n[0]*(s1 + n[1]*s2);
      double *grid = g->grid + 2*nf[0]*(q1 + nf[1]*q2);
      for (long i0 = 0; i0 < n[0]; ++i0) {
        long k0 = i0 - n[0]/2;
        double c = c12*g->corr[0][i0];
        long s0 = mode_slot(k0, n[0], modeord), q0 = k0 < 0 ? k0 + nf[0] : k0;
        double *from = to_grid ? modes + 2*s0 : grid + 2*q0;
        double *to = to_grid ? grid + 2*q0 : modes + 2*s0;
        to[0] = c*from[0];
        to[1] = c*from[1];
      }
    }
  }
}

}  // namespace

void nu_grid_to_modes(const nu_grid *g, int modeord, double *f)
{
  copy_modes(g, modeord, f, 0);
}

void nu_modes_to_grid(const nu_grid *g, int modeord, const double *f)
{
  std::memset(g->grid, 0, 16*static_cast<size_t>(g->nftot));
  copy_modes(g, modeord, const_cast<double *>(f), 1);
}

} /* namespace morv */
