/*
 * centre.cpp --
 *
 * Centred transforms (morv_new with CENTER): the origin of the signal,
 * or the zero frequency of the spectrum, at the middle element n/2
 * (0-based) of each transformed dimension, as roll puts it.
 *
 * A centred side is a shift by n/2 of the array on that side.  The
 * shifts are made inside passes the route already makes, as index
 * remaps of its conversion (input side) or of its copy-out (output
 * side).  For an even length a shift by n/2 on one side is also a sign
 * pattern (-1)^j on the other, which a conversion or a scaling pass
 * applies for nothing; when both sides of an even dimension are shifted
 * by patterns, the result takes a further (-1)^(n/2).  Only an odd
 * length on a route without the pass it needs costs a rotation of its
 * own, made in place through the operator's workspace.
 */

#include <cstring>

#include "kernels.h"
#include "runner.h"
#include "stream.h"

namespace {

/* Parity of the natural indices of a row: the sum over the modulated
   dimensions 2 and up. */
int row_parity(const int *mod, long rank, const long *index)
{
  int p = 0;
  for (long d = 2; d <= rank; ++d) {
    if (mod[d]) p ^= static_cast<int>(index[d] & 1);
  }
  return p;
}

/* Negates the elements of odd natural index FIRST + m, m = 0 .. COUNT-1,
   of a row piece of WORDS doubles an element. */
void alternate(double *p, long first, long count, long words)
{
  for (long m = (first & 1) ? 0 : 1; m < count; m += 2) {
    for (long w = 0; w < words; ++w) p[words*m + w] = -p[words*m + w];
  }
}

/* D = X times S, -S, S, ... element by element (WORDS doubles each): the
   sign pattern and the copy in one pass. */
MORV_VECTOR_CLONES
void alternate_copy(double *__restrict d, const double *__restrict x, long count,
                    double s, long words)
{
  long m = 0;
  if (words == 2) {
    for (; m + 1 < count; m += 2) {
      d[2*m] = x[2*m]*s;
      d[2*m + 1] = x[2*m + 1]*s;
      d[2*m + 2] = -x[2*m + 2]*s;
      d[2*m + 3] = -x[2*m + 3]*s;
    }
    if (m < count) {
      d[2*m] = x[2*m]*s;
      d[2*m + 1] = x[2*m + 1]*s;
    }
  } else {
    for (; m + 1 < count; m += 2) {
      d[m] = x[m]*s;
      d[m + 1] = -x[m + 1]*s;
    }
    if (m < count) d[m] = x[m]*s;
  }
}

/* D = X times S, COUNT doubles: an inline loop, which copies the short
   pieces of a row faster than memcpy calls do (128^3 complex, center=2:
   the call 1.04 times the plain one against 1.09); memcpy for pieces of
   LONG_PIECE doubles and more. */
const long long_piece = 512;

#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
MORV_VECTOR_CLONES
void scale_copy(double *__restrict d, const double *__restrict x, long count,
                double s)
{
  if (s == 1.0 && count >= long_piece) {
    std::memcpy(d, x, 8*static_cast<size_t>(count));
  } else if (s == 1.0) {
    for (long k = 0; k < count; ++k) d[k] = x[k];
  } else {
    for (long k = 0; k < count; ++k) d[k] = x[k]*s;
  }
}

/* P times S, -S, S, ... element by element (WORDS doubles each), in
   place: the sign pattern and a scaling in one pass. */
MORV_VECTOR_CLONES
void alternate_scale(double *p, long count, double s, long words)
{
  long m = 0;
  if (words == 2) {
    for (; m + 1 < count; m += 2) {
      p[2*m] *= s;
      p[2*m + 1] *= s;
      p[2*m + 2] *= -s;
      p[2*m + 3] *= -s;
    }
    if (m < count) {
      p[2*m] *= s;
      p[2*m + 1] *= s;
    }
  } else {
    for (; m + 1 < count; m += 2) {
      p[m] *= s;
      p[m + 1] *= -s;
    }
    if (m < count) p[m] *= s;
  }
}

}  // namespace

void centred_walk(const walk_spec *w)
{
  long rank = w->n[0];
  long n1 = rank >= 1 ? w->n[1] : 1;
  long ss1 = rank >= 1 ? w->src_shift[1] : 0;
  long ds1 = rank >= 1 ? w->dst_shift[1] : 0;
  int mod1 = rank >= 1 && w->mod[1];
  size_t src_bytes = morv::type_bytes[w->src_type];
  int same_type = (w->src_type == (w->words == 2 ? Y_COMPLEX : Y_DOUBLE));
  const char *src = static_cast<const char *>(w->src);
  long index[MORV_MAX_RANK + 1] = {0};
  do {
    const char *srow = src + src_bytes*static_cast<size_t>(
      shifted_row(rank, w->n, w->src_shift, w->src_row, index));
    double *drow = w->dst + w->words*shifted_row(rank, w->n, w->dst_shift,
                                                 w->dst_row/w->words, index);
    double s = row_parity(w->mod, rank, index) ? -w->scale : w->scale;
    /* Natural i reads element (i + ss1) mod n1 and writes (i + ds1) mod
       n1: at most three pieces, each contiguous on both sides, taken in
       the order of the source (short rows read out of order cost more
       than a flat copy). */
    long i = ss1 > 0 ? n1 - ss1 : 0;
    for (long done = 0; done < n1;) {
      long a = i + ss1 >= n1 ? i + ss1 - n1 : i + ss1;
      long b = i + ds1 >= n1 ? i + ds1 - n1 : i + ds1;
      long len = n1 - i;
      if (n1 - a < len) len = n1 - a;
      if (n1 - b < len) len = n1 - b;
      double *d = drow + w->words*b;
      const char *x = srow + src_bytes*static_cast<size_t>(a);
      const double *xd = reinterpret_cast<const double *>(x);
      double si = (i & 1) ? -s : s;
      if (mod1 && same_type) {
        if (w->stream) morv::stream_alternate(d, xd, len, si, w->words);
        else alternate_copy(d, xd, len, si, w->words);
      } else if (same_type && w->stream) {
        morv::stream_scale(d, xd, w->words*len, s);
      } else if (same_type) {
        scale_copy(d, xd, w->words*len, s);
      } else {
        if (w->words == 2) morv::scale_x_to_z[w->src_type](d, x, len, s);
        else morv::scale_x_to_d[w->src_type](d, x, len, s);
        if (mod1) alternate(d, i, len, w->words);
      }
      i += len;
      done += len;
      if (i == n1) i = 0;
    }
    for (long k = n1*w->words; k < w->dst_row && w->pad; ++k) drow[k] = 0.0;
  } while (next_row_index(rank, w->n, index));
  if (w->stream) morv::stream_done();
}

void centred_scale(const long *n, const int *mod, long words, double s,
                   double *x)
{
  long rank = n[0];
  long n1 = rank >= 1 ? n[1] : 1;
  int mod1 = rank >= 1 && mod[1];
  long index[MORV_MAX_RANK + 1] = {0};
  double *row = x;
  do {
    double f = row_parity(mod, rank, index) ? -s : s;
    if (mod1) {
      alternate_scale(row, n1, f, words);
    } else if (f != 1.0) {
      for (long k = 0; k < words*n1; ++k) row[k] *= f;
    }
    row += words*n1;
  } while (next_row_index(rank, n, index));
}

void init_walk(walk_spec *w, const long *n, const long *src_shift,
               const long *dst_shift, const int *mod)
{
  std::memset(w, 0, sizeof(*w));
  for (long d = 0; d <= n[0]; ++d) {
    w->n[d] = n[d];
    if (d == 0) continue;
    if (src_shift != nullptr) w->src_shift[d] = src_shift[d];
    if (dst_shift != nullptr) w->dst_shift[d] = dst_shift[d];
    if (mod != nullptr) w->mod[d] = mod[d];
  }
}

void centred_rotate(const long *n, long words, const long *shift, double *x,
                    double *scratch)
{
  walk_spec w;
  init_walk(&w, n, nullptr, shift, nullptr);
  long count = 1;
  for (long d = 1; d <= n[0]; ++d) count *= n[d];
  w.src = x;
  w.src_type = words == 2 ? Y_COMPLEX : Y_DOUBLE;
  w.src_row = n[0] >= 1 ? n[1] : 1;
  w.dst = scratch;
  w.dst_row = words*w.src_row;
  w.words = words;
  w.scale = 1.0;
  centred_walk(&w);
  std::memcpy(x, scratch, 8*static_cast<size_t>(words*count));
}

void plan_centring(const xform *op, const evaluation *e, const route *r,
                   centring *c)
{
  /* Nothing else is read of an inactive centring: an operator that
     centres nothing, most calls, skips clearing it. */
  c->active = c->any_pre_rot = c->any_post_rot = c->any_post_mod = 0;
  if (op->center == 0) return;
  std::memset(c, 0, sizeof(*c));
  c->sign = 1.0;
  long rank = op->dims[0];
  long h = halved_dim(op);
  int convert = (r->steps[0] != fill_scale);
  int copy = (r->copy != nullptr);
  for (long d = 1; d <= rank; ++d) {
    if (!transformed(op, d)) continue;
    long n = op->dims[d];
    int signal = (op->center & 2) != 0;
    int spectrum = (op->center & 1) != 0 && !(op->real && d == h);
    int in_side = e->forward ? signal : spectrum;
    int out_side = e->forward ? spectrum : signal;
    long in_n = e->in_dims[d], out_n = e->dims[d];
    int even = (n % 2 == 0);
    int post = 0, pre = 0;
    if (in_side) {
      if (convert) c->in_shift[d] = in_n/2;
      else if (even) post = 1;
      else c->pre_rot[d] = in_n - in_n/2;
    }
    if (out_side) {
      if (even) pre = 1;
      else if (copy) c->out_shift[d] = out_n/2;
      else c->post_rot[d] = out_n/2;
    }
    /* Patterns on both sides of one dimension. */
    if (pre && post && (n/2) % 2 == 1) c->sign = -c->sign;
    c->mod[d] = pre;
    c->post_mod[d] = post;
    c->active = 1;
    if (c->pre_rot[d]) c->any_pre_rot = 1;
    if (c->post_rot[d]) c->any_post_rot = 1;
    if (post) c->any_post_mod = 1;
  }
}

/* ---- The centred steps ----
   The fill of a centred call: the input's own storage rotated and
   scaled in place, or the conversion remapped; WORDS doubles per
   destination element, rows DST_ROW doubles apart, padded or not. */
static void fill_walk(run_state *s, long words, int padded)
{
  const evaluation *e = s->e;
  const centring *c = &e->centre;
  walk_spec w;
  init_walk(&w, e->in_dims, c->in_shift, nullptr, c->mod);
  long n1 = e->in_dims[0] >= 1 ? e->in_dims[1] : 1;
  w.src = e->in;
  w.src_type = e->t;
  w.src_row = n1;
  w.dst = s->area[s->r->fill_to];
  w.words = words;
  w.dst_row = padded ? 2*(n1/2 + 1) : words*n1;
  w.pad = padded;
  w.scale = e->s*c->sign;
  centred_walk(&w);
}

static void fill_centred_scale(run_state *s)
{
  const evaluation *e = s->e;
  const centring *c = &e->centre;
  long words = input_words(e->mode);
  double *x = s->area[s->r->fill_to];
  if (c->any_pre_rot) centred_rotate(e->in_dims, words, c->pre_rot, x, s->area[IN_WORKSPACE]);
  centred_scale(e->in_dims, c->mod, words, e->s*c->sign, x);
}

static void fill_centred_z(run_state *s) { fill_walk(s, 2, 0); }
static void fill_centred_d(run_state *s) { fill_walk(s, 1, 0); }
static void fill_centred_padded(run_state *s) { fill_walk(s, 1, 1); }

/* After the transform: the output rotated in place, and its signs when
   no copy-out applies them. */
static void step_post_rotate(run_state *s)
{
  const evaluation *e = s->e;
  centred_rotate(e->dims, result_words(e->mode), e->centre.post_rot, s->dst,
                 s->area[IN_WORKSPACE]);
}

static void step_post_signs(run_state *s)
{
  const evaluation *e = s->e;
  centred_scale(e->dims, e->centre.post_mod, result_words(e->mode), 1.0, s->dst);
}

/* The copy-out of a centred call, remapped, with the output's signs:
   from the workspace's flat array, or from its padded real rows. */
static void copy_walk(run_state *s, int rows)
{
  const evaluation *e = s->e;
  const centring *c = &e->centre;
  walk_spec w;
  init_walk(&w, e->dims, nullptr, c->out_shift, c->post_mod);
  long n1 = e->dims[0] >= 1 ? e->dims[1] : 1;
  w.words = result_words(e->mode);
  w.src = s->area[IN_WORKSPACE];
  w.src_type = w.words == 2 ? Y_COMPLEX : Y_DOUBLE;
  w.src_row = rows ? 2*e->in_first : n1;
  w.dst = s->out;
  w.dst_row = w.words*n1;
  w.scale = 1.0;
  /* A copy-out this large is written past the caches (stream.h). */
  size_t count = 1;
  for (long d = 2; d <= w.n[0]; ++d) count *= static_cast<size_t>(w.n[d]);
  w.stream = 8*count*static_cast<size_t>(w.dst_row) >= morv::stream_threshold();
  centred_walk(&w);
}

static void copy_centred_flat(run_state *s) { copy_walk(s, 0); }
static void copy_centred_rows(run_state *s) { copy_walk(s, 1); }

void centre_route(const centring *c, route *r)
{
  if (!c->active) return;
  static const run_step plain[4] = {fill_scale, fill_z, fill_d, fill_padded};
  static const run_step centred[4] = {fill_centred_scale, fill_centred_z,
                                      fill_centred_d, fill_centred_padded};
  for (int k = 0; k < 4; ++k) {
    if (r->steps[0] == plain[k]) r->steps[0] = centred[k];
  }
  /* The output's own passes go right after the transform. */
  int at = 1;
  while (at < route_steps && r->steps[at - 1] != step_forward) ++at;
  run_step after[2];
  int n = 0;
  if (c->any_post_rot) after[n++] = step_post_rotate;
  if (c->any_post_mod && r->copy == nullptr) after[n++] = step_post_signs;
  for (int k = route_steps - 1; k >= at + n; --k) r->steps[k] = r->steps[k - n];
  for (int k = 0; k < n; ++k) r->steps[at + k] = after[k];
  if (r->copy != nullptr) r->copy = (r->copy == copy_rows) ? copy_centred_rows : copy_centred_flat;
  if (c->any_pre_rot || c->any_post_rot) r->workspace = 1;
}
