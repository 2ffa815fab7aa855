/*
 * conv_steps.cpp --
 *
 * The steps of a convolution's routes (runner.h): the data and the
 * kernel written into a zero padded array, the product with the kernel's
 * spectrum, the spectrum kept, and the output window copied out.  Every
 * walk goes row by row along the first dimension, the contiguous one,
 * with an odometer over the others; no step raises an interpreter error.
 */

#include <cstring>

#include "kernels.h"
#include "runner.h"
#include "stream.h"
#include "window.h"

static void write_window(const evaluation *e, int complex, double *dst)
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

static void write_kernel(const conv_context *c, int complex, double *dst)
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

static void multiply_spectrum(const conv_context *c, double *z)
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

static void keep_spectrum(const conv_context *c, const double *z)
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

static void copy_window_out(const conv_context *c, int complex, const double *src,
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

/* The steps: the padded array is the route's FILL_TO area; FFTW's
   forward output, and the product, are in DST; the backward transform
   writes SRC, whence the window is copied out. */
void fill_window(run_state *s)
{
  write_window(s->e, !s->op->real, s->area[s->r->fill_to]);
}

void fill_kernel(run_state *s)
{
  write_kernel(s->e->conv, !s->op->real, s->area[s->r->fill_to]);
}

void step_product(run_state *s)
{
  multiply_spectrum(s->e->conv, s->dst);
}

void step_keep(run_state *s)
{
  keep_spectrum(s->e->conv, s->dst);
}

void copy_window(run_state *s)
{
  copy_window_out(s->e->conv, s->e->result_complex, s->src, s->out);
}
