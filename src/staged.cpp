/*
 * staged.cpp --
 *
 * A staged real convolution (stage_plans, runner.h): its plans and
 * buffer, and its passes, which hand the rows to FFTW block by block
 * instead of writing the padded array.
 */

#include <cstring>

#include "kernels.h"
#include "plan.h"
#include "runner.h"
#include "stream.h"
#include "threads.h"
#include "window.h"
#include "messages.h"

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
  if (!threads_ready(op->nthreads)) morv::raise_message(M_THREADS);
  double *ws = get_workspace(op);
  lay_out_blocks(op, s);
  long rank = op->dims[0], p1 = op->dims[1], h1 = p1/2 + 1;
  if (s->buffer == nullptr) {
    s->buffer = static_cast<double *>(
      fftw_malloc(8*static_cast<size_t>(s->slices*s->part)));
    if (s->buffer == nullptr) morv::raise_message(M_NO_WORKSPACE);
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

/* The spectrum of the padded real array of lengths PDIMS into WS, whose
   rows inside DIMS (from 0 along every dimension) are read in order
   from SRC, of type identifier T, and the others are zero. */
static void forward_pass(const xform *op, const stage_plans *s, const long *dims,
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

/* The backward transform of the spectrum in WS (destroyed), the window
   of C copied into DST. */
static void backward_pass(const xform *op, const stage_plans *s,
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

/* The steps of a staged route. */
void plans_staged(run_state *s)
{
  make_stages(s->op, s->stages);
}

void staged_forward(run_state *s)
{
  forward_pass(s->op, s->stages, s->e->conv->data.dims, s->e->in, s->e->t, s->dst);
}

/* The kernel, written into the padded array, goes the same way. */
void staged_kernel(run_state *s)
{
  forward_pass(s->op, s->stages, s->op->dims, s->area[s->r->fill_to], Y_DOUBLE,
               s->dst);
}

void staged_backward(run_state *s)
{
  backward_pass(s->op, s->stages, s->e->conv, s->dst, s->out);
}
