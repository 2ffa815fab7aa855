/*
 * zoom.cpp --
 *
 * The zoom operator (zoom.h): creation by morv_zoom, the two methods of
 * a pass, the call, members and freeing.
 *
 * Along a transformed dimension of input length n and output length m,
 * output element k (from 0) holds
 *
 *   y(k) = sum_j x(j) exp(-+2i pi f(k) (j - j0) / n),
 *   f(k) = c(k)*step + offset,
 *
 * where c(k) = k - m/2 (output centred, CENTER bit 1: frequency OFFSET
 * at element m/2+1) or the same index rolled back to FFT order
 * (element 1 at frequency OFFSET), and j0 = n/2 with CENTER bit 2 (the
 * origin at element n/2+1, as roll centres it), else 0.  With step 1,
 * offset 0 and m = n this is morv_new(center=CENTER)'s transform.
 *
 * The matrix Fourier transform keeps the m x n matrix of a dimension and
 * computes its pass as one matrix product (OpenBLAS's zgemm when it can
 * be loaded).  The chirp-z (Bluestein) keeps two chirps and the spectrum
 * of the third, and computes a pass as one convolution of length
 * L = good_length(n + m - 1) by FFTW.  Every phase is reduced modulo 1
 * in exact integer arithmetic before its sine and cosine.
 */

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <climits>
#include <ctime>
#include <dlfcn.h>
#include <play.h>
#include <pstdlib.h>

#include "zoom.h"
#include "call.h"
#include "checked.h"
#include "goodlen.h"
#include "guard.h"
#include "keywords.h"
#include "memory.h"
#include "messages.h"
#include "threads.h"

namespace {

void free_zoom(void *addr);
void print_zoom(void *);
void eval_zoom(void *addr, int argc);
void extract_zoom(void *addr, char *name);

}  // namespace

y_userobj_t zoom_class = {
  const_cast<char *>("morv_zoom"),
  &free_zoom, &print_zoom, &eval_zoom, &extract_zoom, nullptr};

/* ---- phases ---- */

long double morv::zoom_cycles(long long p, double s, long long n)
{
  if (p == 0 || s == 0.0) return 0.0L;
  int e = 0;
  double fr = std::frexp(s, &e);
  /* s = mant * 2^e exactly, mant an integer of 53 bits. */
  long long mant = static_cast<long long>(std::ldexp(fr, 53));
  e -= 53;
  typedef __int128 wide;
  wide num = static_cast<wide>(p) * mant;
  if (e >= 0) {
    /* An integer step: (p*mant mod n) * (2^e mod n) mod n. */
    wide r = num % n;
    wide t = 1 % n;
    for (int i = 0; i < e; ++i) t = (t*2) % n;
    r = (r*t) % n;
    if (r < 0) r += n;
    return static_cast<long double>(r)/static_cast<long double>(n);
  }
  int sh = -e;
  if (sh <= 63 && n < (1LL << 62)) {
    wide den = static_cast<wide>(n) << sh;
    wide r = num % den;
    if (r < 0) r += den;
    return static_cast<long double>(r)/static_cast<long double>(den);
  }
  /* A tiny step: the product is far below one turn per unit of p, so
     long double keeps its full precision. */
  long double v = std::ldexp(static_cast<long double>(num), e)/
    static_cast<long double>(n);
  v -= std::floor(v);
  return v;
}

namespace {

/* exp(-2i pi C) for C cycles, into Z[0], Z[1]. */
void unit_phasor(long double c, double *z)
{
  c -= std::floor(c);
  if (c >= 0.5L) c -= 1.0L;
  const long double two_pi = 6.283185307179586476925286766559005768L;
  long double a = two_pi*c;
  z[0] = static_cast<double>(std::cos(a));
  z[1] = static_cast<double>(-std::sin(a));
}

/* ---- the matrix product ---- */

/* OpenBLAS is loaded on the first morv_zoom, with every signal blocked
   and one thread asked for, so that none of its threads can take the
   interpreter's interrupt; the products run on the calling thread or on
   the package's pool. */
typedef void zgemm_fn(int order, int transa, int transb, int m, int n, int k,
                      const void *alpha, const void *a, int lda, const void *b,
                      int ldb, const void *beta, void *c, int ldc);
typedef void set_threads_fn(int);
int blas_state = -1;           /* -1 not tried, 0 loops, 1 OpenBLAS */
zgemm_fn *blas_zgemm = nullptr;
const int cblas_col_major = 102, cblas_no_trans = 111, cblas_trans = 112;

void load_blas()
{
  if (blas_state >= 0) return;
  blas_state = 0;
  if (std::getenv("MORV_ZOOM_LOOPS") != nullptr) return;
  setenv("OPENBLAS_NUM_THREADS", "1", 0);
  morv::alarm_hold hold;
  morv::hold_alarm(&hold);
  sigset_t saved;
  morv::guard_block_all(&saved);
  void *h = nullptr;
#ifdef MORV_OPENBLAS_SO
  h = dlopen(MORV_OPENBLAS_SO, RTLD_NOW | RTLD_LOCAL);
#endif
  if (h == nullptr) h = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
  morv::guard_restore_signals(&saved);
  if (h != nullptr) {
    blas_zgemm = reinterpret_cast<zgemm_fn *>(dlsym(h, "cblas_zgemm"));
    set_threads_fn *st =
      reinterpret_cast<set_threads_fn *>(dlsym(h, "openblas_set_num_threads"));
    if (st != nullptr) st(1);
    if (blas_zgemm != nullptr) blas_state = 1;
  }
  morv::release_hold(&hold);
}

/* C (M x N) = A (M x K) times B (K x N), or times the transpose of B
   (N x K) with TRANS_B; complex, column-major. */
void zmul(int trans_b, long M, long N, long K, const double *A, long lda,
          const double *B, long ldb, double *C, long ldc)
{
  if (blas_state == 1 && M <= INT_MAX && N <= INT_MAX && K <= INT_MAX &&
      lda <= INT_MAX && ldb <= INT_MAX && ldc <= INT_MAX) {
    const double one[2] = {1.0, 0.0}, zero[2] = {0.0, 0.0};
    blas_zgemm(cblas_col_major, cblas_no_trans,
               trans_b ? cblas_trans : cblas_no_trans,
               static_cast<int>(M), static_cast<int>(N), static_cast<int>(K),
               one, A, static_cast<int>(lda), B, static_cast<int>(ldb), zero,
               C, static_cast<int>(ldc));
    return;
  }
  for (long j = 0; j < N; ++j) {
    double *c = C + 2*j*ldc;
    for (long i = 0; i < 2*M; ++i) c[i] = 0.0;
    for (long l = 0; l < K; ++l) {
      const double *bl = trans_b ? B + 2*(j + l*ldb) : B + 2*(l + j*ldb);
      const double br = bl[0], bi = bl[1];
      const double *a = A + 2*l*lda;
      for (long i = 0; i < M; ++i) {
        c[2*i] += a[2*i]*br - a[2*i + 1]*bi;
        c[2*i + 1] += a[2*i]*bi + a[2*i + 1]*br;
      }
    }
  }
}

/* One matrix pass: the items are output columns (first dimension),
   slices, or rows of every slice, split over the pool. */
struct mft_job {
  const zoom_dim *z;
  const double *w, *x;
  double *y;
  int by;   /* 0 columns, 1 slices, 2 rows */
};

void mft_body(long first, long last, void *ctx)
{
  const mft_job *j = static_cast<const mft_job *>(ctx);
  const zoom_dim *z = j->z;
  long a = z->before, n = z->n, m = z->m;
  if (j->by == 0) {
    zmul(0, m, last - first, n, j->w, m, j->x + 2*first*n, n,
         j->y + 2*first*m, m);
  } else if (j->by == 1) {
    for (long s = first; s < last; ++s) {
      zmul(1, a, m, n, j->x + 2*s*a*n, a, j->w, m, j->y + 2*s*a*m, a);
    }
  } else {
    for (long s = 0; s < z->after; ++s) {
      zmul(1, last - first, m, n, j->x + 2*(s*a*n + first), a, j->w, m,
           j->y + 2*(s*a*m + first), a);
    }
  }
}

void mft_pass(const zoom_dim *z, const double *w, const double *x, double *y,
              int nthreads)
{
  mft_job j = {z, w, x, y, 0};
  long items;
  if (z->before == 1) {
    items = z->after;
  } else if (z->after >= nthreads) {
    j.by = 1;
    items = z->after;
  } else {
    j.by = 2;
    items = z->before;
  }
  /* The split's threshold counts bytes written; a product writes few
     bytes for much work, so a large one asks for the split outright. */
  double macs = static_cast<double>(z->before)*z->after*z->n*z->m;
  size_t bytes = macs >= 4.0e6 ? threads_split_min_bytes : 0;
  threads_split(nthreads, items, bytes, &mft_body, &j);
}

/* ---- the chirp-z ---- */

const long czt_max_batch = 256;

void czt_chunk(const zoom_dim *z, const double *x, double *y, long v0, long nb,
               int backward, int fft_order)
{
  long a = z->before, n = z->n, m = z->m, L = z->len;
  double *buf = z->buf;
  long xoff[czt_max_batch], yoff[czt_max_batch];
  for (long q = 0; q < nb; ++q) {
    long v = v0 + q, ia = v % a, ib = v / a;
    xoff[q] = 2*(ia + ib*a*n);
    yoff[q] = 2*(ia + ib*a*m);
  }
  const double cs = backward ? -1.0 : 1.0;
  /* Contiguous vectors one by one; strided ones a row of consecutive
     vectors at a time, which lie side by side in memory. */
  const long qstep = a == 1 ? 1 : nb, jstep = a == 1 ? n : 1;
  for (long q0 = 0; q0 < nb; q0 += qstep) {
    for (long j0 = 0; j0 < n; j0 += jstep) {
      for (long j = j0; j < j0 + jstep; ++j) {
        const double pr = z->pre[2*j], pi = z->pre[2*j + 1];
        for (long q = q0; q < q0 + qstep; ++q) {
          const double *xv = x + xoff[q] + 2*j*a;
          double xr = xv[0], xi = cs*xv[1];
          double *u = buf + 2*(q*L + j);
          u[0] = xr*pr - xi*pi;
          u[1] = xr*pi + xi*pr;
        }
      }
    }
  }
  for (long q = 0; q < nb; ++q) {
    std::memset(buf + 2*(q*L + n), 0, 16*static_cast<size_t>(L - n));
  }
  fftw_execute(nb == z->batch ? z->fwd : z->fwd_rem);
  for (long q = 0; q < nb; ++q) {
    double *u = buf + 2*q*L;
    const double *kv = z->kern;
    for (long i = 0; i < L; ++i) {
      double ur = u[2*i], ui = u[2*i + 1];
      u[2*i] = ur*kv[2*i] - ui*kv[2*i + 1];
      u[2*i + 1] = ur*kv[2*i + 1] + ui*kv[2*i];
    }
  }
  fftw_execute(nb == z->batch ? z->bwd : z->bwd_rem);
  const long kstep = a == 1 ? m : 1;
  for (long q0 = 0; q0 < nb; q0 += qstep) {
    for (long k0 = 0; k0 < m; k0 += kstep) {
      for (long k = k0; k < k0 + kstep; ++k) {
        const double br = z->post[2*k], bi = z->post[2*k + 1];
        long pos = fft_order ? (k + m - m/2) % m : k;
        for (long q = q0; q < q0 + qstep; ++q) {
          const double *u = buf + 2*(q*L + k);
          double *yv = y + yoff[q] + 2*pos*a;
          yv[0] = u[0]*br - u[1]*bi;
          yv[1] = cs*(u[0]*bi + u[1]*br);
        }
      }
    }
  }
}

void czt_pass(const zoom_dim *z, const double *x, double *y, int backward,
              int fft_order)
{
  long count = z->before*z->after;
  for (long v0 = 0; v0 < count; v0 += z->batch) {
    long nb = count - v0 < z->batch ? count - v0 : z->batch;
    czt_chunk(z, x, y, v0, nb, backward, fft_order);
  }
}

/* ---- creation ---- */

struct zoom_settings {
  long center, planning, nthreads, method;
  long along[MORV_MAX_RANK + 1];
  long along_given[MORV_MAX_RANK];
  long nstep, noffset;   /* 0: not given; -1: a scalar */
  double step[MORV_MAX_RANK], offset[MORV_MAX_RANK];
};

int read_reals(int k, int t, long *count, double *v, int positive)
{
  if (!morv::is_integer_type(t) && t != Y_FLOAT && t != Y_DOUBLE) return 1;
  long n = 0, vd[MORV_DIMLIST_SIZE];
  const double *d = ygeta_d(k, &n, vd);
  if (vd[0] > 1 || n < 1 || n > MORV_MAX_RANK) return 1;
  for (long i = 0; i < n; ++i) {
    /* Quiet comparisons: NaN must not raise the trapped exception. */
    if (!std::isfinite(d[i])) return 1;
    if (positive && !std::isgreater(d[i], 0.0)) return 1;
    v[i] = d[i];
  }
  *count = vd[0] == 0 ? -1 : n;
  return 0;
}

int read_step(int k, int t, void *settings)
{
  zoom_settings *s = static_cast<zoom_settings *>(settings);
  if (t == Y_VOID) {
    s->nstep = 0;
    return M_NONE;
  }
  return read_reals(k, t, &s->nstep, s->step, 1) ? M_BAD_STEP : M_NONE;
}

int read_offset(int k, int t, void *settings)
{
  zoom_settings *s = static_cast<zoom_settings *>(settings);
  if (t == Y_VOID) {
    s->noffset = 0;
    return M_NONE;
  }
  return read_reals(k, t, &s->noffset, s->offset, 0) ? M_BAD_OFFSET : M_NONE;
}

int read_method(int k, int t, void *settings)
{
  long *method = &static_cast<zoom_settings *>(settings)->method;
  *method = ZOOM_AUTO;
  if (t == Y_VOID) return M_NONE;
  if (t != Y_STRING || yarg_rank(k) != 0) return M_BAD_METHOD;
  const char *name = ygets_q(k);
  if (name == nullptr) return M_BAD_METHOD;
  if (std::strcmp(name, "mft") == 0) *method = ZOOM_MFT;
  else if (std::strcmp(name, "czt") == 0) *method = ZOOM_CZT;
  else if (std::strcmp(name, "auto") != 0) return M_BAD_METHOD;
  return M_NONE;
}

int read_zoom_along(int k, int t, void *settings)
{
  zoom_settings *s = static_cast<zoom_settings *>(settings);
  if (t == Y_VOID) {
    s->along[0] = -1;
    return M_NONE;
  }
  return morv::read_along(k, t, s->along, s->along_given);
}

const morv::keyword_rule zoom_rules[] = {
  morv::list_key("step", &read_step, M_BAD_STEP, 0,
                 "positive finite reals, one or one per transformed dimension"),
  morv::list_key("offset", &read_offset, M_BAD_OFFSET, 0,
                 "finite reals, one or one per transformed dimension"),
  morv::range_key("center", offsetof(zoom_settings, center), 0, 3, 1,
                  M_BAD_CENTER, 0, "0, 1, 2 or 3"),
  morv::list_key("along", &read_zoom_along, M_BAD_ALONG, 0, morv::expect_along),
  morv::nthreads_key(offsetof(zoom_settings, nthreads), morv::expect_nthreads),
  morv::range_key("planning", offsetof(zoom_settings, planning), 0, 3, 0,
                  M_BAD_PLANNING, 0, "0, 1, 2 or 3"),
  morv::list_key("method", &read_method, M_BAD_METHOD, 0,
                 "\"auto\", \"mft\" or \"czt\"")};

const morv::keyword_table zoom_table =
  morv::make_table(zoom_rules, 2, 2, M_ZOOM_ARGS, M_UNKNOWN_KEYWORD);

/* A dimension list written as [r,n1,...] into BUF. */
void write_list(const long *l, char *buf, size_t size)
{
  size_t used = 0;
  for (long i = 0; i <= l[0] && used < size; ++i) {
    int w = std::snprintf(buf + used, size - used, "%s%ld", i ? "," : "[", l[i]);
    used += w > 0 ? static_cast<size_t>(w) : 0;
  }
  if (used < size) std::snprintf(buf + used, size - used, "]");
}

[[noreturn]] void raise_format(int id, ...)
{
  char msg[256];
  va_list ap;
  va_start(ap, id);
  std::vsnprintf(msg, sizeof msg, morv::message(id), ap);
  va_end(ap);
  y_error(msg);
  __builtin_unreachable();
}

/* The dimension list at stack position K (WHICH: "input" or "output"). */
const long *read_zoom_dims(int k, const char *which)
{
  const long *l = morv::read_dimlist(k, yarg_typeid(k));
  if (l == nullptr || l[0] < 1 || l[0] > MORV_MAX_RANK) {
    char given[64];
    morv::describe_argument(k, given, sizeof given);
    raise_format(M_ZOOM_DIMLIST, which, given);
  }
  for (long i = 1; i <= l[0]; ++i) {
    if (l[i] > morv::max_fftw_length) morv::raise_message(M_LENGTH);
  }
  return l;
}

/* COMPLEX_COUNT complex elements from fftw_malloc into *SLOT, a field
   of the operator: the interrupt is held over the allocation and the
   store, so that it can neither land inside the allocator nor leave a
   block that the free hook does not know. */
void zoom_alloc(double **slot, long complex_count)
{
  morv::alarm_hold hold;
  morv::hold_alarm(&hold);
  *slot = static_cast<double *>(fftw_malloc(16*static_cast<size_t>(complex_count)));
  morv::release_hold(&hold);
  if (*slot == nullptr) morv::raise_message(M_NO_WORKSPACE);
}

/* The cost of a pass over COUNT vectors by each method, in nanoseconds:
   a model fitted to timings of both methods on one core
   (bench/zoom/REPORT.md): 0.145 ns a complex multiply-add of OpenBLAS's
   product (0.56 for the loops), plus 0.5 ns an element of the matrix,
   read from memory once a call when few vectors share it; 0.65 ns per
   L log2 L of the chirp-z's two FFTs and its products. */
double mft_cost(long n, long m, long count)
{
  double per = blas_state == 1 ? 0.145 : 0.56;
  double nm = static_cast<double>(n)*m;
  return nm*(per*count + 0.5) + 1.0*(n + m)*count;
}

double czt_cost(long L, long count)
{
  return (0.65*L*std::log2(static_cast<double>(L)) + 1.0*L + 60.0)*count;
}

unsigned planner_flags(int planning)
{
  static const unsigned f[4] = {FFTW_ESTIMATE, FFTW_MEASURE, FFTW_PATIENT,
                                FFTW_EXHAUSTIVE};
  return f[planning] | FFTW_DESTROY_INPUT;
}

/* The matrix of dimension Z. */
void make_matrix(zoom_dim *z, int center)
{
  long n = z->n, m = z->m;
  long j0 = (center & 2) ? n/2 : 0;
  zoom_alloc(&z->w, n*m);
  for (long k = 0; k < m; ++k) {
    long c = (center & 1) ? k - m/2 : ((k + m/2) % m) - m/2;
    for (long j = 0; j < n; ++j) {
      long t = j - j0;
      long double cyc = morv::zoom_cycles(static_cast<long long>(c)*t, z->step, n) +
        morv::zoom_cycles(t, z->offset, n);
      unit_phasor(cyc, z->w + 2*(k + j*m));
    }
  }
}

/* The chirps, the kernel's spectrum and the plans of dimension Z. */
void make_chirpz(zoom_op *op, zoom_dim *z)
{
  long n = z->n, m = z->m, L = z->len, h = m/2;
  long j0 = (op->center & 2) ? n/2 : 0;
  double s = z->step, o = z->offset;
  zoom_alloc(&z->pre, n);
  zoom_alloc(&z->post, m);
  zoom_alloc(&z->kern, L);
  zoom_alloc(&z->buf, z->batch*L);
  for (long j = 0; j < n; ++j) {
    long double cyc = morv::zoom_cycles(static_cast<long long>(j)*(j - 2*h), s, 2*n) +
      morv::zoom_cycles(j, o, n);
    unit_phasor(cyc, z->pre + 2*j);
  }
  for (long k = 0; k < m; ++k) {
    long long p = static_cast<long long>(k)*k - 2LL*k*j0 + 2LL*h*j0;
    long double cyc = morv::zoom_cycles(p, s, 2*n) + morv::zoom_cycles(-j0, o, n);
    unit_phasor(cyc, z->post + 2*k);
  }
  std::memset(z->kern, 0, 16*static_cast<size_t>(L));
  for (long q = -(n - 1); q <= m - 1; ++q) {
    long at = q < 0 ? q + L : q;
    unit_phasor(-morv::zoom_cycles(static_cast<long long>(q)*q, s, 2*n),
                z->kern + 2*at);
  }
  const double inv = 1.0/static_cast<double>(L);
  for (long i = 0; i < 2*L; ++i) z->kern[i] *= inv;

  int len = static_cast<int>(L);
  long count = z->before*z->after;
  z->rem = count % z->batch;
  double w = 16.0*static_cast<double>(z->batch)*L;
  if (!morv::can_map(morv::planner_need(w, op->planning, 0.0))) {
    morv::raise_message(M_NO_FORWARD_PLAN);
  }
  fftw_complex *b = reinterpret_cast<fftw_complex *>(z->buf);
  fftw_complex *kz = reinterpret_cast<fftw_complex *>(z->kern);
  unsigned flags = planner_flags(op->planning);
  morv::planning_guard guard;
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  morv::enter_planning(&guard);
  fftw_plan once = fftw_plan_dft_1d(len, kz, kz, FFTW_FORWARD, FFTW_ESTIMATE);
  if (once != nullptr) {
    fftw_execute(once);
    fftw_destroy_plan(once);
  }
  threads_plan_begin(op->nthreads);
  int howmany[2] = {static_cast<int>(z->batch), static_cast<int>(z->rem)};
  fftw_plan *fwd[2] = {&z->fwd, &z->fwd_rem}, *bwd[2] = {&z->bwd, &z->bwd_rem};
  for (int i = 0; i < 2; ++i) {
    if (howmany[i] == 0) continue;
    *fwd[i] = fftw_plan_many_dft(1, &len, howmany[i], b, nullptr, 1, len, b,
                                 nullptr, 1, len, FFTW_FORWARD, flags);
    *bwd[i] = fftw_plan_many_dft(1, &len, howmany[i], b, nullptr, 1, len, b,
                                 nullptr, 1, len, FFTW_BACKWARD, flags);
  }
  threads_plan_end();
  morv::leave_planning(&guard);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  op->plan_time += (t1.tv_sec - t0.tv_sec) + 1e-9*(t1.tv_nsec - t0.tv_nsec);
  if (once == nullptr || z->fwd == nullptr || z->bwd == nullptr ||
      (z->rem > 0 && (z->fwd_rem == nullptr || z->bwd_rem == nullptr))) {
    morv::raise_message(M_NO_FORWARD_PLAN);
  }
}

void init_dim(zoom_dim *z)
{
  std::memset(z, 0, sizeof *z);
  z->w = z->wc = z->pre = z->post = z->kern = z->buf = nullptr;
  z->fwd = z->bwd = z->fwd_rem = z->bwd_rem = nullptr;
}

/* The order of the passes: a pass costs about the elements it reads
   times its output length, so the dimensions that shrink the array most
   for their length go first (exchanging two neighbours a, b pays when
   1/m_b - 1/n_b > 1/m_a - 1/n_a). */
void order_passes(zoom_op *op)
{
  for (int i = 0; i < op->ntrans; ++i) op->order[i] = i;
  for (int i = 1; i < op->ntrans; ++i) {
    int v = op->order[i], j = i;
    const zoom_dim *zv = &op->dim[v];
    double kv = 1.0/zv->m - 1.0/zv->n;
    while (j > 0) {
      const zoom_dim *zp = &op->dim[op->order[j - 1]];
      if (1.0/zp->m - 1.0/zp->n >= kv) break;
      op->order[j] = op->order[j - 1];
      --j;
    }
    op->order[j] = v;
  }
}

}  // namespace

void morv_fftw3_zoom(int argc)
{
  if (yarg_subroutine()) morv::raise_message(M_ZOOM_FUNCTION);
  zoom_settings s;
  int pos[2];
  morv::keyword_fault bad;
  int fault = morv::read_keywords(&zoom_table, argc, &s, pos, nullptr, &bad);
  if (fault != M_NONE) morv::raise_keyword_fault(&zoom_table, fault, &bad);
  const long *din = read_zoom_dims(pos[0], "input");
  const long *dout = read_zoom_dims(pos[1], "output");
  long rank = din[0];
  if (dout[0] != rank) raise_format(M_ZOOM_RANKS, dout[0], rank);
  if (s.along[0] > 0 && s.along[s.along[0]] > rank) {
    morv::raise_message(M_ALONG_ABOVE_RANK);
  }
  long along[MORV_MAX_RANK + 1];
  if (s.along[0] < 0) {
    along[0] = rank;
    for (long d = 1; d <= rank; ++d) along[d] = d;
  } else {
    for (long i = 0; i <= s.along[0]; ++i) along[i] = s.along[i];
  }
  long ntrans = along[0];
  for (long d = 1, t = 1; d <= rank; ++d) {
    bool tr = t <= ntrans && along[t] == d;
    if (tr) ++t;
    else if (dout[d] != din[d]) raise_format(M_ZOOM_BATCH, d, din[d], dout[d]);
  }
  if (s.nstep > 0 && s.nstep != ntrans) {
    raise_format(M_ZOOM_COUNT, "STEP", ntrans, s.nstep);
  }
  if (s.noffset > 0 && s.noffset != ntrans) {
    raise_format(M_ZOOM_COUNT, "OFFSET", ntrans, s.noffset);
  }
  long nin = 0, nout = 0;
  if (!morv::checked_count(din + 1, rank, &nin) ||
      !morv::checked_count(dout + 1, rank, &nout)) {
    morv::raise_message(M_ELEMENTS);
  }
  if (!threads_ready(static_cast<int>(s.nthreads))) morv::raise_message(M_THREADS);
  load_blas();

  zoom_op *op = static_cast<zoom_op *>(ypush_obj(yfunc_obj(&zoom_class),
                                                 sizeof(zoom_op)));
  for (long i = 0; i <= rank; ++i) {
    op->dims[i] = din[i];
    op->dims_out[i] = dout[i];
  }
  op->along[0] = s.along[0] < 0 ? -1 : along[0];
  for (long i = 1; i <= along[0]; ++i) op->along[i] = along[i];
  op->ntrans = static_cast<int>(ntrans);
  /* Every pointer null before the first error can reach the free hook. */
  for (int i = 0; i < op->ntrans; ++i) init_dim(&op->dim[i]);
  op->tmp[0] = op->tmp[1] = nullptr;
  op->center = static_cast<int>(s.center);
  op->planning = static_cast<int>(s.planning);
  op->nthreads = threads_available() ? static_cast<int>(s.nthreads) : 1;
  op->requested = static_cast<int>(s.method);
  op->ntot_in = nin;
  op->ntot_out = nout;
  op->tmp[0] = op->tmp[1] = nullptr;
  op->tmp_size = 0;
  op->nevals = 0;
  op->plan_time = 0.0;
  double prod_n = 1.0;
  for (int i = 0; i < op->ntrans; ++i) {
    zoom_dim *z = &op->dim[i];
    z->d = along[i + 1];
    z->n = din[z->d];
    z->m = dout[z->d];
    z->step = s.nstep == 0 ? 1.0 : s.step[s.nstep < 0 ? 0 : i];
    z->offset = s.noffset == 0 ? 0.0 : s.offset[s.noffset < 0 ? 0 : i];
    z->len = morv::good_length(z->n + z->m - 1);
    if (z->len <= 0 || z->len > morv::max_fftw_length) morv::raise_message(M_LENGTH);
    prod_n *= static_cast<double>(z->n);
  }
  op->scale = 1.0/prod_n;
  order_passes(op);

  /* The layout of each pass, the intermediate arrays and the memory it
     all takes, checked before anything is made. */
  long cur[MORV_MAX_RANK + 1];
  for (long i = 0; i <= rank; ++i) cur[i] = din[i];
  double bytes = 0.0;
  for (int p = 0; p < op->ntrans; ++p) {
    zoom_dim *z = &op->dim[op->order[p]];
    z->before = 1;
    z->after = 1;
    for (long d = 1; d < z->d; ++d) z->before *= cur[d];
    for (long d = z->d + 1; d <= rank; ++d) z->after *= cur[d];
    cur[z->d] = z->m;
    long count = z->before*z->after;
    if (op->requested == ZOOM_AUTO) {
      z->method = mft_cost(z->n, z->m, count) <= czt_cost(z->len, count)
        ? ZOOM_MFT : ZOOM_CZT;
    } else {
      z->method = op->requested;
    }
    long size = z->before*z->m*z->after;
    if (p < op->ntrans - 1 && size > op->tmp_size) op->tmp_size = size;
    if (z->method == ZOOM_MFT) {
      bytes += 16.0*z->n*z->m;
    } else {
      long b = (1L << 17)/z->len;
      if (b < 1) b = 1;
      if (b > czt_max_batch) b = czt_max_batch;
      if (b > count) b = count;
      z->batch = b;
      bytes += 16.0*(z->n + z->m + z->len*(1.0 + b));
    }
  }
  int ntmp = op->ntrans >= 3 ? 2 : (op->ntrans == 2 ? 1 : 0);
  bytes += 16.0*ntmp*op->tmp_size;
  if (!morv::can_map(bytes)) morv::raise_message(M_NO_WORKSPACE);
  for (int i = 0; i < ntmp; ++i) {
    zoom_alloc(&op->tmp[i], op->tmp_size);
  }
  for (int i = 0; i < op->ntrans; ++i) {
    zoom_dim *z = &op->dim[i];
    if (z->method == ZOOM_MFT) make_matrix(z, op->center);
    else make_chirpz(op, z);
  }
}

namespace {

void print_zoom(void *)
{
  y_print("morv zoom operator", 1);
}

void free_zoom(void *addr)
{
  zoom_op *op = static_cast<zoom_op *>(addr);
  for (int i = 0; i < op->ntrans; ++i) {
    zoom_dim *z = &op->dim[i];
    fftw_plan plans[4] = {z->fwd, z->bwd, z->fwd_rem, z->bwd_rem};
    for (fftw_plan p : plans) {
      if (p != nullptr) fftw_destroy_plan(p);
    }
    double *blocks[6] = {z->w, z->wc, z->pre, z->post, z->kern, z->buf};
    for (double *b : blocks) {
      if (b != nullptr) fftw_free(b);
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (op->tmp[i] != nullptr) fftw_free(op->tmp[i]);
  }
}

bool same_list(const long *a, const long *b)
{
  for (long i = 0; i <= a[0]; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

struct scale_job {
  double *y;
  double s;
};

void scale_body(long first, long last, void *ctx)
{
  const scale_job *j = static_cast<const scale_job *>(ctx);
  for (long i = 2*first; i < 2*last; ++i) j->y[i] *= j->s;
}

void eval_zoom(void *addr, int argc)
{
  zoom_op *op = static_cast<zoom_op *>(addr);
  morv::call_job job;
  int fault = morv::read_job(argc, &job);
  if (fault != M_NONE) morv::raise_message(fault);
  if (argc == 2) yarg_drop(1);
  morv::call_target target;
  fault = morv::read_target(0, &target);
  if (fault != M_NONE) morv::raise_message(fault);

  long count = 0, dims[Y_DIMSIZE];
  int t = -1;
  ygeta_any(0, &count, dims, &t);
  if (t < Y_CHAR || t > Y_COMPLEX) morv::raise_message(M_TYPE);
  if (dims[0] != op->dims[0] || !same_list(dims, op->dims)) {
    char want[160], got[160];
    write_list(op->dims, want, sizeof want);
    if (dims[0] > MORV_MAX_RANK) std::snprintf(got, sizeof got, "rank %ld", dims[0]);
    else write_list(dims, got, sizeof got);
    raise_format(M_ZOOM_INPUT, want, got);
  }
  if (target.target >= 0 && !same_list(op->dims, op->dims_out)) {
    char in[160], out[160];
    write_list(op->dims, in, sizeof in);
    write_list(op->dims_out, out, sizeof out);
    raise_format(M_ZOOM_SUBROUTINE, in, out);
  }
  const double *x = reinterpret_cast<const double *>(ygeta_z(0, nullptr, nullptr));
  int backward = !job.forward;
  /* The conjugate matrices of the backward jobs, made on first need. */
  if (backward) {
    for (int i = 0; i < op->ntrans; ++i) {
      zoom_dim *z = &op->dim[i];
      if (z->method != ZOOM_MFT || z->wc_ready) continue;
      if (z->wc == nullptr) {
        if (!morv::can_map(16.0*z->n*z->m)) morv::raise_message(M_NO_WORKSPACE);
        zoom_alloc(&z->wc, z->n*z->m);
      }
      /* Ready once whole: an interrupt during the copy leaves it to the
         next backward call. */
      for (long e = 0; e < z->n*z->m; ++e) {
        z->wc[2*e] = z->w[2*e];
        z->wc[2*e + 1] = -z->w[2*e + 1];
      }
      z->wc_ready = 1;
    }
  }
  if (!threads_ready(op->nthreads)) morv::raise_message(M_THREADS);
  long od[MORV_MAX_RANK + 1];
  for (long i = 0; i <= op->dims_out[0]; ++i) od[i] = op->dims_out[i];
  double *y = reinterpret_cast<double *>(ypush_z(od));

  morv::transform_guard g;
  morv::enter_transform(&g, 1);
  const double *in = x;
  for (int p = 0; p < op->ntrans; ++p) {
    const zoom_dim *z = &op->dim[op->order[p]];
    double *out = p == op->ntrans - 1 ? y : op->tmp[p % 2];
    if (z->method == ZOOM_MFT) {
      mft_pass(z, backward ? z->wc : z->w, in, out, op->nthreads);
    } else {
      czt_pass(z, in, out, backward, !(op->center & 1));
    }
    in = out;
  }
  if (job.scaled) {
    scale_job sj = {y, op->scale};
    threads_split(op->nthreads, op->ntot_out, 16*static_cast<size_t>(op->ntot_out),
                  &scale_body, &sj);
  }
  morv::leave_transform(&g);

  /* As the transform operators end a call: an interrupt held over a
     temporary's transform lands before the call counts. */
  if (target.target < 0) morv::release_alarm(&g);
  if (target.target >= 0 || !p_signalling) ++op->nevals;
  if (target.target >= 0) yput_global(target.target, 0);
  morv::release_alarm(&g);
}

/* The members, by name. */
enum zoom_member { Z_DIMS, Z_DIMS_OUT, Z_STEP, Z_OFFSET, Z_ALONG, Z_METHOD,
                   Z_CENTER, Z_PLANNING, Z_NTHREADS, Z_NEVALS, Z_PLAN_TIME,
                   Z_BLAS, Z_CZT_LEN, Z_MEMBERS };
const char *const zoom_members[Z_MEMBERS] = {
  "dims", "dims_out", "step", "offset", "along", "method", "center",
  "planning", "nthreads", "nevals", "plan_time", "blas", "czt_len"};

void extract_zoom(void *addr, char *name)
{
  const zoom_op *op = static_cast<const zoom_op *>(addr);
  long nt = op->ntrans;
  long vd[2] = {1, nt};
  switch (morv::name_row(name, zoom_members, Z_MEMBERS)) {
  case Z_DIMS: morv::push_longs(op->dims, op->dims[0] + 1); break;
  case Z_DIMS_OUT: morv::push_longs(op->dims_out, op->dims_out[0] + 1); break;
  case Z_STEP:
  case Z_OFFSET: {
    bool step = morv::name_row(name, zoom_members, Z_MEMBERS) == Z_STEP;
    double *v = ypush_d(vd);
    for (long i = 0; i < nt; ++i) v[i] = step ? op->dim[i].step : op->dim[i].offset;
    break;
  }
  case Z_ALONG: {
    long *v = ypush_l(vd);
    for (long i = 0; i < nt; ++i) v[i] = op->dim[i].d;
    break;
  }
  case Z_METHOD: {
    ystring_t *q = ypush_q(vd);
    for (long i = 0; i < nt; ++i) {
      q[i] = p_strcpy(op->dim[i].method == ZOOM_MFT ? "mft" : "czt");
    }
    break;
  }
  case Z_CZT_LEN: {
    long *v = ypush_l(vd);
    for (long i = 0; i < nt; ++i) v[i] = op->dim[i].method == ZOOM_CZT ? op->dim[i].len : 0;
    break;
  }
  case Z_CENTER: ypush_long(op->center); break;
  case Z_PLANNING: ypush_long(op->planning); break;
  case Z_NTHREADS: ypush_long(op->nthreads); break;
  case Z_NEVALS: ypush_long(op->nevals); break;
  case Z_PLAN_TIME: ypush_double(op->plan_time); break;
  case Z_BLAS: {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy(morv::zoom_blas_name());
    break;
  }
  default: ypush_nil();
  }
}

}  // namespace

const char *morv::zoom_blas_name()
{
  return blas_state == 1 ? "openblas" : "loops";
}
