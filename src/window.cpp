/*
 * window.cpp --
 *
 * The steps of a convolution's routes (runner.h): the data and the
 * kernel written into a zero padded array, the product with the kernel's
 * spectrum, the spectrum kept, and the output window copied out; and
 * the passes of a staged route, which hand the rows to FFTW block by
 * block instead of writing the padded array.  Every walk goes row by
 * row along the first dimension, the contiguous one, with an odometer
 * over the others; no step raises an interpreter error.
 */

#include <cstring>

#include "kernels.h"
#include "runner.h"
#include "stream.h"
#include "threads.h"

namespace {

/* Element count of the padded array of MAP. */
long padded_count(const window_map &map)
{
  long n = 1;
  for (long d = 1; d <= map.dims[0]; ++d) n *= map.pdims[d];
  return n;
}

/* Offset, in elements, of the padded row that holds row INDEX (the
   indices of dimensions 2 and up, 0-based) of the small array.  A
   circular kernel may be longer than twice the period: the index wraps
   as often as it must. */
long padded_row(const window_map &map, const long *index)
{
  return shifted_row(map.dims[0], map.pdims, map.offset, map.pdims[1], index);
}

/* Whether the window of MAP, WORDS doubles an element, is written past
   the caches (stream.h): a window beyond them. */
int window_streams(const window_map &map, long words)
{
  size_t bytes = 8*static_cast<size_t>(words);
  for (long d = 1; d <= map.dims[0]; ++d) bytes *= static_cast<size_t>(map.dims[d]);
  return bytes >= morv::stream_threshold();
}

/* The window's row from the padded row ROW into TO: at most two runs of
   the padded row, up to the end of the period and from its start. */
inline void copy_window_row(const window_map &map, long words, const double *row,
                            double *to, int stream)
{
  long n = map.dims[0] >= 1 ? map.dims[1] : 1;
  long p1 = map.dims[0] >= 1 ? map.pdims[1] : 1;
  long o1 = map.dims[0] >= 1 ? map.offset[1] : 0;
  long head = (p1 - o1 < n) ? p1 - o1 : n;
  morv::copy_row(to, row + words*o1, words*head, stream);
  if (head < n) morv::copy_row(to + words*head, row, words*(n - head), stream);
}

}  // namespace

void fill_window(const evaluation *e, int complex, double *dst)
{
  const window_map &map = e->conv->data;
  long words = complex ? 2 : 1;
  long rank = map.dims[0];
  long n = rank >= 1 ? map.dims[1] : 1;
  long p1 = rank >= 1 ? map.pdims[1] : 1;
  /* One pass over the padded array in its order (the data's window
     starts at 0): a row inside the data gets its row converted and the
     rest cleared, any other row is cleared; nothing is written twice. */
  const char *src = static_cast<const char *>(e->in);
  size_t row_bytes = static_cast<size_t>(n)*morv::type_bytes[e->t];
  long prows = padded_count(map)/p1;
  long index[MORV_MAX_RANK + 1] = {0};
  double *row = dst;
  for (long r = 0; r < prows; ++r, row += words*p1) {
    int inside = 1;
    for (long d = 2; d <= rank && inside; ++d) inside = index[d] < map.dims[d];
    if (inside) {
      if (complex) morv::scale_x_to_z[e->t](row, src, n, 1.0);
      else morv::scale_x_to_d[e->t](row, src, n, 1.0);
      src += row_bytes;
      std::memset(row + words*n, 0, 8*static_cast<size_t>(words*(p1 - n)));
    } else {
      std::memset(row, 0, 8*static_cast<size_t>(words*p1));
    }
    next_row_index(rank, map.pdims, index);
  }
}

void fill_kernel(const conv_context *c, int complex, double *dst)
{
  const window_map &map = c->kmap;
  long words = complex ? 2 : 1;
  std::memset(dst, 0, 8*static_cast<size_t>(words*padded_count(map)));
  /* Added, not stored: a kernel longer than a circular convolver's
     period wraps around it.  Along a batch dimension the map spans the
     whole length and every slice gets the same kernel, so that one
     batched transform makes the spectrum of each (keep_spectrum keeps
     the first). */
  long rank = map.dims[0];
  long n = rank >= 1 ? map.dims[1] : 1;
  long p1 = rank >= 1 ? map.pdims[1] : 1;
  int batch1 = rank >= 1 && c->batch[1];
  long index[MORV_MAX_RANK + 1] = {0};
  do {
    double *row = dst + words*padded_row(map, index);
    /* The kernel's row: its indices, 0 along the batch dimensions. */
    long at = 0, stride = batch1 ? 1 : n;
    for (long d = 2; d <= rank; ++d) {
      if (c->batch[d]) continue;
      at += index[d]*stride;
      stride *= map.dims[d];
    }
    const double *k = c->kernel + 2*at;
    for (long j = 0, p = 0; j < n; ++j, k += batch1 ? 0 : 2) {
      if (complex) {
        row[2*p] += k[0];
        row[2*p + 1] += k[1];
      } else {
        row[p] += k[0];
      }
      if (++p == p1) p = 0;
    }
  } while (next_row_index(map.dims[0], map.dims, index));
}

/* Strides, in complex elements, of an array of lengths N. */
static void strides_of(long rank, const long *n, long *stride)
{
  stride[1] = 1;
  for (long d = 2; d <= rank; ++d) stride[d] = stride[d - 1]*n[d - 1];
}

/* A = A times K, N complex pairs each. */
static inline void times(double *__restrict a, const double *__restrict k, long n)
{
  for (long j = 0; j < n; ++j) {
    double re = a[2*j]*k[2*j] - a[2*j + 1]*k[2*j + 1];
    double im = a[2*j]*k[2*j + 1] + a[2*j + 1]*k[2*j];
    a[2*j] = re;
    a[2*j + 1] = im;
  }
}

void multiply_spectrum(const conv_context *c, double *z)
{
  const double *b = c->spectrum;
  if (c->nkept == c->nspectrum) {
    times(z, b, c->nspectrum);
    return;
  }
  /* Batch dimensions: every slice takes the one kept slice, whose row
     is found from the row's indices along the other dimensions; along a
     batch first dimension a row takes one value of it. */
  long rank = c->data.dims[0];
  long n1 = rank >= 1 ? c->sdims[1] : 1;
  long kstride[MORV_MAX_RANK + 1];
  strides_of(rank, c->kdims, kstride);
  int batch1 = rank >= 1 && c->batch[1];
  long index[MORV_MAX_RANK + 1] = {0};
  double *a = z;
  do {
    long at = 0;
    for (long d = 2; d <= rank; ++d) {
      if (!c->batch[d]) at += index[d]*kstride[d];
    }
    const double *k = b + 2*at;
    if (batch1) {
      double kr = k[0], ki = k[1];
      for (long j = 0; j < n1; ++j) {
        double re = a[2*j]*kr - a[2*j + 1]*ki;
        double im = a[2*j]*ki + a[2*j + 1]*kr;
        a[2*j] = re;
        a[2*j + 1] = im;
      }
    } else {
      times(a, k, n1);
    }
    a += 2*n1;
  } while (next_row_index(rank, c->sdims, index));
}

void keep_spectrum(const conv_context *c, const double *z)
{
  /* The scale of the backward transform and the conjugation of a
     correlation are folded into the spectrum once, so that each
     convolution makes a single product pass; along a batch dimension
     only the first slice is kept, the others being the same. */
  double s = c->scale, sign = c->conjugate ? -s : s;
  long rank = c->data.dims[0];
  long fstride[MORV_MAX_RANK + 1];
  strides_of(rank, c->sdims, fstride);
  long n1 = rank >= 1 ? c->kdims[1] : 1;
  double *dst = c->spectrum;
  long index[MORV_MAX_RANK + 1] = {0};
  do {
    long at = 0;
    for (long d = 2; d <= rank; ++d) at += index[d]*fstride[d];
    const double *row = z + 2*at;
    for (long j = 0; j < n1; ++j) {
      dst[2*j] = row[2*j]*s;
      dst[2*j + 1] = row[2*j + 1]*sign;
    }
    dst += 2*n1;
  } while (next_row_index(rank, c->kdims, index));
}

void copy_window(const conv_context *c, int complex, const double *src,
                 double *dst)
{
  const window_map &map = c->out;
  long words = complex ? 2 : 1;
  long n = map.dims[0] >= 1 ? map.dims[1] : 1;
  int stream = window_streams(map, words);
  long index[MORV_MAX_RANK + 1] = {0};
  do {
    copy_window_row(map, words, src + words*padded_row(map, index), dst, stream);
    dst += words*n;
  } while (next_row_index(map.dims[0], map.dims, index));
  if (stream) morv::stream_done();
}

/* ---- Staged passes ----
   The padded rows go by blocks of s->block consecutive rows (the last
   block s->tail), in the padded array's order.  The blocks are cut into
   s->slices consecutive runs, one per thread of the operator, each with
   its own part of the buffer and run on the package's pool for a large
   array (threads.h); the row plans are single-threaded, so that the
   slices may execute them at once. */

namespace {

struct stage_job {
  const xform *op;
  const stage_plans *s;
  const long *dims;          /* forward: the data's lengths */
  const char *src;           /* forward: the data */
  int t;                     /* forward: its type identifier */
  const conv_context *c;     /* backward: the window */
  double *ws, *dst;
  int stream;                /* backward: the window written past the
                                caches */
};

/* Rows of the last block, or of the others. */
long block_rows(const stage_plans *s, long b)
{
  return b == s->count - 1 ? s->tail : s->block;
}

fftw_plan block_plan(const stage_plans *s, int forward, long b)
{
  int last = (b == s->count - 1 && s->tail != s->block);
  return s->rows[forward][last];
}

/* The indices along dimensions 2 and up of padded row R. */
void row_indices(long rank, const long *pdims, long r, long *index)
{
  for (long d = 2; d <= rank; ++d) {
    index[d] = r % pdims[d];
    r /= pdims[d];
  }
}

/* Offset, in rows, of the data's row that padded row INDEX holds, or -1
   when it holds none (the data sits from 0 along every dimension). */
long data_row(long rank, const long *dims, const long *index)
{
  long at = 0, stride = 1;
  for (long d = 2; d <= rank; ++d) {
    if (index[d] >= dims[d]) return -1;
    at += index[d]*stride;
    stride *= dims[d];
  }
  return at;
}

/* Offset, in rows, of the window's row that padded row INDEX holds, or
   -1 when it holds none: index i of dimension d is the window's
   (i - offset) mod pdims. */
long window_row(const window_map &map, const long *index)
{
  long at = 0, stride = 1;
  for (long d = 2; d <= map.dims[0]; ++d) {
    long j = index[d] - map.offset[d];
    if (j < 0) j += map.pdims[d];
    if (j >= map.dims[d]) return -1;
    at += j*stride;
    stride *= map.dims[d];
  }
  return at;
}

/* The first block of slice I. */
long slice_start(const stage_plans *s, long i)
{
  return i*s->count/s->slices;
}

/* Forward: the data's rows of blocks of slices FIRST to LAST - 1 into
   the buffer, their spectra into the workspace. */
void forward_slices(long first, long last, void *ctx)
{
  const stage_job *j = static_cast<const stage_job *>(ctx);
  const stage_plans *s = j->s;
  const long *pdims = j->op->dims;
  long rank = pdims[0], p1 = pdims[1], h1 = p1/2 + 1, n = j->dims[1];
  double *buffer = s->buffer + first*s->part;
  size_t row_bytes = static_cast<size_t>(n)*morv::type_bytes[j->t];
  size_t tail_bytes = 8*static_cast<size_t>(p1 - n);
  long index[MORV_MAX_RANK + 1] = {0};
  for (long b = slice_start(s, first); b < slice_start(s, last); ++b) {
    long rows = block_rows(s, b);
    double *out = j->ws + 2*h1*b*s->block;
    row_indices(rank, pdims, b*s->block, index);
    long start[MORV_MAX_RANK + 1];
    for (long d = 2; d <= rank; ++d) start[d] = index[d];
    /* A block of padding rows only has a zero spectrum. */
    int any = 0;
    for (long r = 0; r < rows && !any; ++r) {
      any = data_row(rank, j->dims, index) >= 0;
      next_row_index(rank, pdims, index);
    }
    if (!any) {
      std::memset(out, 0, 16*static_cast<size_t>(h1*rows));
      continue;
    }
    for (long d = 2; d <= rank; ++d) index[d] = start[d];
    double *row = buffer;
    for (long r = 0; r < rows; ++r, row += p1) {
      long at = data_row(rank, j->dims, index);
      if (at >= 0) {
        morv::scale_x_to_d[j->t](row, j->src + at*row_bytes, n, 1.0);
        std::memset(row + n, 0, tail_bytes);
      } else {
        std::memset(row, 0, 8*static_cast<size_t>(p1));
      }
      next_row_index(rank, pdims, index);
    }
    fftw_execute_dft_r2c(block_plan(s, 1, b), buffer,
                         reinterpret_cast<fftw_complex *>(out));
  }
}

/* Backward: the window's rows of blocks of slices FIRST to LAST - 1
   from the workspace into the buffer, and out into the result. */
void backward_slices(long first, long last, void *ctx)
{
  const stage_job *j = static_cast<const stage_job *>(ctx);
  const stage_plans *s = j->s;
  const long *pdims = j->op->dims;
  const window_map &map = j->c->out;
  long rank = pdims[0], p1 = pdims[1], h1 = p1/2 + 1, n = map.dims[1];
  double *buffer = s->buffer + first*s->part;
  long index[MORV_MAX_RANK + 1] = {0};
  for (long b = slice_start(s, first); b < slice_start(s, last); ++b) {
    long rows = block_rows(s, b);
    row_indices(rank, pdims, b*s->block, index);
    long start[MORV_MAX_RANK + 1];
    for (long d = 2; d <= rank; ++d) start[d] = index[d];
    int any = 0;
    for (long r = 0; r < rows && !any; ++r) {
      any = window_row(map, index) >= 0;
      next_row_index(rank, pdims, index);
    }
    if (!any) continue;
    for (long d = 2; d <= rank; ++d) index[d] = start[d];
    fftw_execute_dft_c2r(block_plan(s, 0, b),
                         reinterpret_cast<fftw_complex *>(j->ws + 2*h1*b*s->block),
                         buffer);
    const double *row = buffer;
    for (long r = 0; r < rows; ++r, row += p1) {
      long at = window_row(map, index);
      if (at >= 0) copy_window_row(map, 1, row, j->dst + at*n, j->stream);
      next_row_index(rank, pdims, index);
    }
  }
  if (j->stream) morv::stream_done();
}

/* Bytes of the spectrum: the work that decides whether the slices run
   on threads. */
size_t spectrum_bytes(const xform *op)
{
  return 8*static_cast<size_t>(op->wsize);
}

}  // namespace

void staged_forward(const xform *op, const stage_plans *s, const long *dims,
                    const void *src, int t, double *ws)
{
  stage_job j = {op, s, dims, static_cast<const char *>(src), t, nullptr, ws,
                 nullptr, 0};
  threads_split(op->nthreads, s->slices, spectrum_bytes(op), &forward_slices, &j);
  if (s->cols[1] != nullptr) {
    fftw_complex *z = reinterpret_cast<fftw_complex *>(ws);
    fftw_execute_dft(s->cols[1], z, z);
  }
}

void staged_backward(const xform *op, const stage_plans *s,
                     const conv_context *c, double *ws, double *dst)
{
  if (s->cols[0] != nullptr) {
    fftw_complex *z = reinterpret_cast<fftw_complex *>(ws);
    fftw_execute_dft(s->cols[0], z, z);
  }
  stage_job j = {op, s, nullptr, nullptr, 0, c, ws, dst,
                 window_streams(c->out, 1)};
  threads_split(op->nthreads, s->slices, spectrum_bytes(op), &backward_slices, &j);
}
