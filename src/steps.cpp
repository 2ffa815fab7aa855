/*
 * steps.cpp --
 *
 * An operator's fills and copy-outs (runner.h): the input scaled in its
 * own storage or converted into the area FFTW reads, and the result
 * copied out of the workspace.
 */

#include <cstring>

#include "execute.h"
#include "kernels.h"
#include "morv.h"
#include "runner.h"
#include "stream.h"
#include "threads.h"

using morv::scale_x_to_d;
using morv::scale_x_to_z;
using morv::zpad_r2h;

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
static void copy_row_block(const xform *op, double *dst, long dst_row,
                      const double *src, long src_row, long n, long rows)
{
  split_copy c{dst, reinterpret_cast<const char *>(src), 0, n, dst_row, src_row,
               1.0, doubles_bytes(rows*n) >= morv::stream_threshold()};
  threads_split(op->nthreads, rows, doubles_bytes(rows*n), &split_rows_body, &c);
}

/* The steps.  A fill writes the input into the route's FILL_TO area; a
   copy-out reads the workspace, where FFTW wrote. */
void fill_scale(run_state *s)
{
  const evaluation *e = s->e;
  morv::scale_in_place(s->op->nthreads, s->area[s->r->fill_to],
                 (e->mode == R2C || e->mode == R2R) ? e->m : 2*e->m, e->s);
}

void fill_z(run_state *s)
{
  convert_to_z(s->op, s->e, s->area[s->r->fill_to]);
}

void fill_d(run_state *s)
{
  convert_to_d(s->op, s->e, s->area[s->r->fill_to]);
}

void fill_padded(run_state *s)
{
  convert_to_padded(s->op, s->e, s->area[s->r->fill_to]);
}

void copy_flat(run_state *s)
{
  const evaluation *e = s->e;
  copy_doubles(s->op, s->out, s->dst, (e->mode == R2C) ? s->op->wsize
               : (e->mode == R2R) ? e->m : 2*e->m);
}

/* Real row r of out_first values starts at double r*2*in_first. */
void copy_rows(run_state *s)
{
  const evaluation *e = s->e;
  copy_row_block(s->op, s->out, e->out_first, s->dst, 2*e->in_first, e->out_first,
                 e->m/e->in_first);
}
