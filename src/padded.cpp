/*
 * padded.cpp --
 *
 * Padded and windowed operators (padded.h): the keywords' checks, the
 * binding, the passes and their steps.
 *
 * Along a transformed dimension of input length n, transform length p
 * and window w, input element i sits at element i of the padded line
 * (the input's origin at the padded line's), or, for a centred signal
 * side, at (i - n/2) mod p, so that the input's middle is the padded
 * array's; elements that fall outside are cropped.  The window holds the
 * frequencies -(w/2) to (w-1)/2: element k is frequency k - w/2 for a
 * centred spectrum side, else k for k <= (w-1)/2 and k - w above (the
 * order of a plain transform of length w).  The halved dimension of a
 * real operator keeps the frequencies 0 to w/2.  The backward jobs run
 * the same maps the other way: the window's spectrum, zero outside it,
 * is transformed back, and the input's elements are read out.
 */

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checked.h"
#include "guard.h"
#include "kernels.h"
#include "memory.h"
#include "messages.h"
#include "padded.h"
#include "plan.h"
#include "runner.h"
#include "stream.h"
#include "threads.h"

/* A block of lines is about half a megabyte: it and its transform stay
   in a core's second-level cache, and a column pass copies rows of
   16 columns or more (a quarter of a megabyte was measured slower for
   lengths of 2048). */
static const long pass_budget = 524288;

/* ---- Messages with the values given ---- */

static void format_list(const long *list, char *buf, size_t n)
{
  size_t used = 0;
  for (long i = 0; i <= list[0] && used < n; ++i) {
    int w = std::snprintf(buf + used, n - used, "%s%ld", i ? "," : "[", list[i]);
    used += w > 0 ? static_cast<size_t>(w) : 0;
  }
  if (used < n) std::snprintf(buf + used, n - used, "]");
}

[[noreturn]] static void raise_lists(int id, const long *expected, const long *given)
{
  char a[200], b[200], msg[512];
  format_list(expected, a, sizeof a);
  format_list(given, b, sizeof b);
  std::snprintf(msg, sizeof msg, morv::message(id), a, b);
  y_error(msg);
  __builtin_unreachable();
}

[[noreturn]] static void raise_rank(int id, long rank, const long *given)
{
  char b[200], msg[512];
  format_list(given, b, sizeof b);
  std::snprintf(msg, sizeof msg, morv::message(id), rank, b);
  y_error(msg);
  __builtin_unreachable();
}

[[noreturn]] static void raise_batch(int id, long dim, long want, long got)
{
  char msg[512];
  std::snprintf(msg, sizeof msg, morv::message(id), want, dim, got);
  y_error(msg);
  __builtin_unreachable();
}

/* ---- Creation, binding, members ---- */

static void copy_list(long *to, const long *from)
{
  for (long i = 0; i <= from[0]; ++i) to[i] = from[i];
}

/* A window no longer than SIZE along any dimension. */
static void check_window_fits(const long *window, const long *size)
{
  for (long i = 1; i <= size[0]; ++i) {
    if (window[i] > size[i]) raise_lists(M_WINDOW_LARGER, size, window);
  }
}

void init_padded(xform *op, const long *size, const long *window,
                 const long *dims)
{
  if ((size != nullptr && size[0] > MORV_MAX_RANK) ||
      (window != nullptr && window[0] > MORV_MAX_RANK)) {
    morv::raise_message(M_RANK);
  }
  if (size != nullptr && window != nullptr) {
    if (window[0] != size[0]) raise_rank(M_WINDOW_RANK, size[0], window);
    check_window_fits(window, size);
  }
  if (dims != nullptr && size != nullptr && dims[0] != size[0]) {
    raise_rank(M_SIZE_RANK, dims[0], size);
  }
  if (dims != nullptr && window != nullptr && dims[0] != window[0]) {
    raise_rank(M_WINDOW_RANK, dims[0], window);
  }
  padded_op *pd = static_cast<padded_op *>(std::calloc(1, sizeof(padded_op)));
  if (pd == nullptr) morv::raise_message(M_NO_WORKSPACE);
  pd->size[0] = -1;
  pd->window[0] = -1;
  if (size != nullptr) copy_list(pd->size, size);
  if (window != nullptr) copy_list(pd->window, window);
  op->padded = pd;
}

static void free_passes(padded_op *pd)
{
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < pd->npass[f]; ++i) {
      for (int t = 0; t < 2; ++t) {
        fftw_plan &p = pd->pass[f][i].plan[t];
        if (p != nullptr) fftw_destroy_plan(p);
        p = nullptr;
      }
    }
    pd->made[f] = 0;
    pd->npass[f] = 0;
  }
}

void free_padded(xform *op)
{
  padded_op *pd = op->padded;
  if (pd == nullptr) return;
  free_passes(pd);
  for (int a = 0; a < 2; ++a) {
    if (pd->area[a] != nullptr) fftw_free(pd->area[a]);
  }
  if (pd->buffer != nullptr) fftw_free(pd->buffer);
  std::free(pd);
  op->padded = nullptr;
}

/* The window's lengths (the transform's when none was given), with the
   halved dimension of a real operator halved when HALVED. */
static void window_dims(const xform *op, int halved, long *w)
{
  const padded_op *pd = op->padded;
  copy_list(w, pd->window[0] >= 0 ? pd->window : pd->size);
  if (halved && op->real && w[0] >= 1) {
    long h = halved_dim(op);
    w[h] = w[h]/2 + 1;
  }
}

/* The first binding: the input's lengths DIMS, the transform's and the
   window's checked against them. */
static void bind_padded(xform *op, const long *dims)
{
  padded_op *pd = op->padded;
  long rank = dims[0];
  if (rank > MORV_MAX_RANK) morv::raise_message(M_RANK);
  if (rank == 0) morv::raise_message(M_PADDED_SCALAR);
  if (op->along[0] > 0 && op->along[op->along[0]] > rank) {
    morv::raise_message(M_ALONG_ABOVE_RANK);
  }
  if (pd->size[0] >= 0 && pd->size[0] != rank) raise_rank(M_SIZE_RANK, rank, pd->size);
  if (pd->window[0] >= 0 && pd->window[0] != rank) {
    raise_rank(M_WINDOW_RANK, rank, pd->window);
  }
  long size[MORV_MAX_RANK + 1];
  copy_list(size, pd->size[0] >= 0 ? pd->size : dims);
  if (pd->window[0] >= 0) check_window_fits(pd->window, size);
  for (long i = 1; i <= rank; ++i) {
    if (transformed(op, i)) continue;
    if (size[i] != dims[i]) raise_batch(M_SIZE_BATCH, i, dims[i], size[i]);
    if (pd->window[0] >= 0 && pd->window[i] != size[i]) {
      raise_batch(M_WINDOW_BATCH, i, size[i], pd->window[i]);
    }
  }
  for (long i = 1; i <= rank; ++i) {
    if (size[i] > morv::max_fftw_length) morv::raise_message(M_LENGTH);
  }
  /* Every array of the passes has, along each dimension, at most the
     larger of the input's and the transform's lengths. */
  long most[MORV_MAX_RANK], total = 0, ntot = 0;
  for (long i = 1; i <= rank; ++i) most[i - 1] = size[i] > dims[i] ? size[i] : dims[i];
  if (!morv::checked_count(most, rank, &total)) morv::raise_message(M_ELEMENTS);
  morv::checked_count(size + 1, rank, &ntot);
  copy_list(pd->size, size);
  copy_list(op->dims, dims);
  double ntrans = 1.0;
  for (long i = 1; i <= rank; ++i) {
    if (transformed(op, i)) ntrans *= static_cast<double>(size[i]);
  }
  op->scale = 1.0/ntrans;
  op->ntot = ntot;
  op->wsize = 2*ntot;
}

void padded_dimlist(xform *op, long *dims, int forward)
{
  if (op->dims[0] < 0) {
    if (!forward) morv::raise_message(M_PADDED_BACKWARD);
    bind_padded(op, dims);
  } else {
    long want[MORV_MAX_RANK + 1];
    if (forward) copy_list(want, op->dims);
    else window_dims(op, 1, want);
    int same = dims[0] == want[0];
    for (long i = 1; same && i <= want[0]; ++i) same = dims[i] == want[i];
    if (!same) {
      long given[MORV_MAX_RANK + 1];
      long rank = dims[0] < MORV_MAX_RANK ? dims[0] : MORV_MAX_RANK;
      for (long i = 0; i <= rank; ++i) given[i] = dims[i];
      given[0] = rank;
      raise_lists(M_PADDED_DIMLIST, want, given);
    }
  }
  if (forward) window_dims(op, 1, dims);
  else copy_list(dims, op->dims);
}

void push_padded_dims(const xform *op, int which, int halved)
{
  const padded_op *pd = op->padded;
  long list[MORV_MAX_RANK + 1];
  if (which == 0) {
    if (pd->size[0] < 0) {
      ypush_nil();
      return;
    }
    copy_list(list, pd->size);
  } else {
    if (pd->size[0] < 0 && pd->window[0] < 0) {
      ypush_nil();
      return;
    }
    if (pd->window[0] >= 0) copy_list(list, pd->window);
    else copy_list(list, pd->size);
    if (halved && op->real && list[0] >= 1) {
      long h = halved_dim(op);
      list[h] = list[h]/2 + 1;
    }
  }
  morv::push_longs(list, list[0] + 1);
}

/* ---- The passes ---- */

/* Runs from the line element j to the buffer element MAP[j] (-1: none),
   or, with OUT, from MAP[j] to j; the count they cover. */
static long make_runs(const long *map, long n, int out, pad_run *runs, int *nruns)
{
  int r = 0;
  long covered = 0;
  for (long j = 0; j < n; ++j) {
    if (map[j] < 0) continue;
    ++covered;
    if (r > 0 && (out ? runs[r - 1].to + runs[r - 1].count == j
                      && runs[r - 1].from + runs[r - 1].count == map[j]
                  : runs[r - 1].from + runs[r - 1].count == j
                      && runs[r - 1].to + runs[r - 1].count == map[j])) {
      ++runs[r - 1].count;
      continue;
    }
    runs[r].from = out ? map[j] : j;
    runs[r].to = out ? j : map[j];
    runs[r].count = 1;
    ++r;
  }
  *nruns = r;
  return covered;
}

/* The padded line's element of input element i, for N input elements,
   transform length P, centred or not; -1 when cropped. */
static void signal_map(long n, long p, int centred, long *map)
{
  for (long i = 0; i < n; ++i) {
    long q = centred ? i - n/2 + p/2 : i;
    map[i] = (q < 0 || q >= p) ? -1 : centred ? ((q - p/2) % p + p) % p : q;
  }
}

/* The transformed line's element of window element k, for a window W
   long of a transform of length P. */
static void spectrum_map(long w, long p, int centred, long *map)
{
  for (long k = 0; k < w; ++k) {
    long f = centred ? k - w/2 : (k <= (w - 1)/2 ? k : k - w);
    map[k] = (f % p + p) % p;
  }
}

static void identity_map(long n, long *map)
{
  for (long k = 0; k < n; ++k) map[k] = k;
}

/* Maps of the lengths a pass takes, on the stack of the interpreter so
   that an error leaves nothing behind. */
static long *push_map(long n)
{
  return static_cast<long *>(ypush_scratch(sizeof(long)*static_cast<size_t>(n + 1),
                                           nullptr));
}

/* The pass of direction FORWARD along dimension D of OP, the current
   array's lengths CUR (rewritten into the pass's result). */
static void lay_out_pass(const xform *op, int forward, long d, long *cur,
                         pad_pass *ps)
{
  const padded_op *pd = op->padded;
  long p = pd->size[d], n = op->dims[d];
  long w = pd->window[0] >= 0 ? pd->window[d] : p;
  int halved = op->real && d == halved_dim(op);
  int cs = (op->center & 2) != 0, cf = (op->center & 1) != 0 && !halved;
  ps->dim = d;
  ps->p = p;
  ps->forward = forward;
  ps->kind = !halved ? PASS_C2C : forward ? PASS_R2C : PASS_C2R;
  long wk = halved ? w/2 + 1 : w;     /* the window's elements kept */
  long nb_spec = halved ? p/2 + 1 : p;
  ps->len_in = forward ? n : wk;
  ps->len_out = forward ? wk : n;
  ps->nb_in = forward ? p : nb_spec;
  ps->nb_out = forward ? nb_spec : p;
  long *sig = push_map(n);
  long *smap = push_map(wk);
  signal_map(n, p, cs, sig);
  if (halved) identity_map(wk, smap);
  else spectrum_map(wk, p, cf, smap);
  long got;
  if (forward) {
    make_runs(sig, n, 0, ps->runs_in, &ps->nin);
    got = make_runs(smap, wk, 1, ps->runs_out, &ps->nout);
  } else {
    make_runs(smap, wk, 0, ps->runs_in, &ps->nin);
    got = make_runs(sig, n, 1, ps->runs_out, &ps->nout);
  }
  yarg_drop(2);
  ps->covered = got == ps->len_out;
  ps->lo = ps->hi = 1;
  for (long i = 1; i < d; ++i) ps->lo *= cur[i];
  for (long i = d + 1; i <= cur[0]; ++i) ps->hi *= cur[i];
  cur[d] = ps->len_out;

  long wi = ps->kind == PASS_R2C ? 1 : 2, wo = ps->kind == PASS_C2R ? 1 : 2;
  long line = 8*(ps->nb_in*wi + (ps->kind == PASS_C2C ? 0 : ps->nb_out*wo));
  long span = ps->lo > 1 ? ps->lo : ps->hi;
  long block = pass_budget/line;
  if (ps->lo > 1 && block >= 4 && block < span) block -= block % 4;
  if (block < 1) block = 1;
  if (block > span) block = span;
  ps->block = block;
  ps->chunks = (span + block - 1)/block;
  ps->tail = span - (ps->chunks - 1)*block;
  ps->items = ps->lo > 1 ? ps->chunks*ps->hi : ps->chunks;
  ps->plan[0] = ps->plan[1] = nullptr;
}

/* Doubles of a pass's input buffer, and of its whole part of the
   buffer, rounded to 64 bytes. */
static long in_doubles(const pad_pass *ps)
{
  long wi = ps->kind == PASS_R2C ? 1 : 2;
  return (ps->block*ps->nb_in*wi + 7)/8*8;
}

static long part_doubles(const pad_pass *ps)
{
  long wo = ps->kind == PASS_C2R ? 1 : 2;
  return in_doubles(ps) + (ps->kind == PASS_C2C ? 0 : (ps->block*ps->nb_out*wo + 7)/8*8);
}

static double *alloc_doubles(long count)
{
  double bytes = 8.0*static_cast<double>(count);
  if (!morv::can_map(bytes)) morv::raise_message(M_NO_WORKSPACE);
  void *p = fftw_malloc(8*static_cast<size_t>(count));
  if (p == nullptr) morv::raise_message(M_NO_WORKSPACE);
  std::memset(p, 0, 8*static_cast<size_t>(count));
  return static_cast<double *>(p);
}

static void plan_pass(xform *op, pad_pass *ps, double *buffer)
{
  unsigned flags = FFTW_DESTROY_INPUT | morv::planner_rigour(op->planning);
  double *in = buffer;
  double *out = ps->kind == PASS_C2C ? buffer : buffer + in_doubles(ps);
  for (int t = 0; t < 2; ++t) {
    if (t && ps->tail == ps->block) break;
    guru_dims g;
    g.rank = g.howmany = 1;
    g.dims[0].n = ps->p;
    g.batch[0].n = t ? ps->tail : ps->block;
    if (ps->lo > 1) {
      g.dims[0].is = g.dims[0].os = ps->block;
      g.batch[0].is = g.batch[0].os = 1;
    } else {
      g.dims[0].is = g.dims[0].os = 1;
      g.batch[0].is = ps->nb_in;
      g.batch[0].os = ps->nb_out;
    }
    planner_kind kind = ps->kind == PASS_C2C ? PLANNER_COMPLEX : PLANNER_OWN;
    ps->plan[t] = run_planner(op, 1, ps->forward, kind, "padded pass", &g, in, out,
                              flags);
    if (ps->plan[t] == nullptr) refuse_plan(ps->forward);
  }
}

/* The passes of direction FORWARD, their areas and the buffer, made on
   first need. */
static void make_padded(xform *op, int forward)
{
  padded_op *pd = op->padded;
  if (!threads_ready(op->nthreads)) morv::raise_message(M_THREADS);
  if (pd->made[forward]) return;
  /* Plans left by a planning that did not complete. */
  for (int i = 0; i < pd->npass[forward]; ++i) {
    for (int t = 0; t < 2; ++t) {
      fftw_plan &p = pd->pass[forward][i].plan[t];
      if (p != nullptr) fftw_destroy_plan(p);
      p = nullptr;
    }
  }
  pd->npass[forward] = 0;
  long rank = op->dims[0];
  long cur[MORV_MAX_RANK + 1];
  if (forward) copy_list(cur, op->dims);
  else window_dims(op, 1, cur);
  int np = 0;
  pad_pass *passes = pd->pass[forward];
  /* The order of the passes: forward from the last transformed
     dimension down, so that the first pass reads only the input's lines
     and the last writes whole rows of the result along the first
     dimension; backward the other way.  A real operator's halved
     dimension goes first forward and last backward. */
  long order[MORV_MAX_RANK], count = 0, h = op->real ? halved_dim(op) : 0;
  if (forward && h) order[count++] = h;
  for (long k = 1; k <= rank; ++k) {
    long d = forward ? rank + 1 - k : k;
    if (transformed(op, d) && d != h) order[count++] = d;
  }
  if (!forward && h) order[count++] = h;
  for (long k = 0; k < count; ++k) {
    lay_out_pass(op, forward, order[k], cur, &passes[np]);
    ++np;
  }
  pd->npass[forward] = np;
  long slices = op->nthreads < 64 ? op->nthreads : 64;
  long part = 0;
  for (int i = 0; i < np; ++i) {
    long q = part_doubles(&passes[i]);
    if (q > part) part = q;
  }
  if (pd->buffer == nullptr || part > pd->part || slices > pd->slices) {
    if (pd->buffer != nullptr) {
      /* Plans made on the old buffer serve the new one: parts keep
         FFTW's alignment. */
      fftw_free(pd->buffer);
      pd->buffer = nullptr;
    }
    if (part < pd->part) part = pd->part;
    pd->buffer = alloc_doubles(slices*part);
    pd->part = part;
    pd->slices = slices;
  }
  /* Areas: a pass but the last writes area (i mod 2). */
  long need[2] = {0, 0};
  {
    long shape[MORV_MAX_RANK + 1];
    if (forward) copy_list(shape, op->dims);
    else window_dims(op, 1, shape);
    for (int i = 0; i + 1 < np; ++i) {
      shape[passes[i].dim] = passes[i].len_out;
      long count = 1;
      for (long k = 1; k <= rank; ++k) count *= shape[k];
      if (2*count > need[i % 2]) need[i % 2] = 2*count;
    }
  }
  for (int a = 0; a < 2; ++a) {
    if (need[a] <= pd->area_len[a]) continue;
    if (pd->area[a] != nullptr) fftw_free(pd->area[a]);
    pd->area[a] = nullptr;
    pd->area_len[a] = 0;
    pd->area[a] = alloc_doubles(need[a]);
    pd->area_len[a] = need[a];
  }
  for (int i = 0; i < np; ++i) plan_pass(op, &passes[i], pd->buffer);
  pd->made[forward] = 1;
}

/* ---- Running a pass ---- */

namespace {

struct pass_job {
  const pad_pass *ps;
  const char *src;
  int t;           /* source type identifier */
  double s;        /* scale of the source */
  double *dst;
  double *buffer;
  long part, slices;
  int stream;      /* the output written past the caches */
};

/* Converts COUNT source elements into the buffer. */
inline void put(const pass_job *j, double *to, const char *from, long count)
{
  if (j->ps->kind == PASS_R2C) {
    morv::scale_x_to_d[j->t](to, from, count, j->s);
  } else if (j->t == Y_COMPLEX && j->s == 1.0) {
    std::memcpy(to, from, 16*static_cast<size_t>(count));
  } else {
    morv::scale_x_to_z[j->t](to, from, count, j->s);
  }
}

inline void execute_pass(const pad_pass *ps, int tail, double *in, double *out)
{
  fftw_plan plan = ps->plan[tail && ps->plan[1] != nullptr];
  switch (ps->kind) {
  case PASS_C2C:
    fftw_execute_dft(plan, reinterpret_cast<fftw_complex *>(in),
                     reinterpret_cast<fftw_complex *>(in));
    break;
  case PASS_R2C:
    fftw_execute_dft_r2c(plan, in, reinterpret_cast<fftw_complex *>(out));
    break;
  case PASS_C2R:
    fftw_execute_dft_c2r(plan, reinterpret_cast<fftw_complex *>(in), out);
    break;
  }
}

long item_start(const pass_job *j, long slice)
{
  return slice*j->ps->items/j->slices;
}

void pass_slices(long first, long last, void *ctx)
{
  const pass_job *j = static_cast<const pass_job *>(ctx);
  const pad_pass *ps = j->ps;
  long wi = ps->kind == PASS_R2C ? 1 : 2, wo = ps->kind == PASS_C2R ? 1 : 2;
  size_t bytes = morv::type_bytes[j->t];
  double *bin = j->buffer + first*j->part;
  double *bout = ps->kind == PASS_C2C ? bin : bin + in_doubles(ps);
  for (long b = item_start(j, first); b < item_start(j, last); ++b) {
    if (ps->lo == 1) {
      long l0 = b*ps->block;
      int tail = b == ps->chunks - 1;
      long nl = tail ? ps->tail : ps->block;
      for (long l = 0; l < nl; ++l) {
        const char *sline = j->src + (l0 + l)*ps->len_in*bytes;
        double *bl = bin + l*ps->nb_in*wi;
        std::memset(bl, 0, 8*static_cast<size_t>(ps->nb_in*wi));
        for (int r = 0; r < ps->nin; ++r) {
          const pad_run &u = ps->runs_in[r];
          put(j, bl + u.to*wi, sline + u.from*bytes, u.count);
        }
      }
      execute_pass(ps, tail, bin, bout);
      for (long l = 0; l < nl; ++l) {
        double *dl = j->dst + (l0 + l)*ps->len_out*wo;
        const double *bl = bout + l*ps->nb_out*wo;
        if (!ps->covered) std::memset(dl, 0, 8*static_cast<size_t>(ps->len_out*wo));
        for (int r = 0; r < ps->nout; ++r) {
          const pad_run &u = ps->runs_out[r];
          morv::copy_row(dl + u.to*wo, bl + u.from*wo, u.count*wo, j->stream);
        }
      }
    } else {
      long h = b/ps->chunks, c = b % ps->chunks;
      int tail = c == ps->chunks - 1;
      long c0 = c*ps->block, nc = tail ? ps->tail : ps->block;
      long lo = ps->lo, blk = ps->block;
      std::memset(bin, 0, 8*static_cast<size_t>(ps->nb_in*blk*wi));
      for (int r = 0; r < ps->nin; ++r) {
        const pad_run &u = ps->runs_in[r];
        for (long q = 0; q < u.count; ++q) {
          const char *from = j->src + ((h*ps->len_in + u.from + q)*lo + c0)*bytes;
          put(j, bin + (u.to + q)*blk*wi, from, nc);
        }
      }
      execute_pass(ps, tail, bin, bout);
      size_t row = 8*static_cast<size_t>(nc*wo);
      if (!ps->covered) {
        for (long k = 0; k < ps->len_out; ++k) {
          std::memset(j->dst + ((h*ps->len_out + k)*lo + c0)*wo, 0, row);
        }
      }
      for (int r = 0; r < ps->nout; ++r) {
        const pad_run &u = ps->runs_out[r];
        for (long q = 0; q < u.count; ++q) {
          morv::copy_row(j->dst + ((h*ps->len_out + u.to + q)*lo + c0)*wo,
                         bout + (u.from + q)*blk*wo, nc*wo, j->stream);
        }
      }
    }
  }
  if (j->stream) morv::stream_done();
}

}  // namespace

/* The steps of the padded route (runner.cpp). */
void plans_padded(run_state *s)
{
  make_padded(s->op, s->e->forward);
}

void step_padded(run_state *s)
{
  xform *op = s->op;
  const evaluation *e = s->e;
  padded_op *pd = op->padded;
  int forward = e->forward, np = pd->npass[forward];
  const char *src = static_cast<const char *>(e->in);
  int t = e->t;
  double scale = e->s;
  for (int i = 0; i < np; ++i) {
    const pad_pass *ps = &pd->pass[forward][i];
    double *dst = i == np - 1 ? s->dst : pd->area[i % 2];
    long wo = ps->kind == PASS_C2R ? 1 : 2;
    long slices = pd->slices < ps->items ? pd->slices : ps->items;
    size_t bytes = 8*static_cast<size_t>(ps->lo*ps->hi*ps->len_out*wo);
    pass_job j = {ps, src, t, scale, dst, pd->buffer, pd->part, slices,
                  i == np - 1 && bytes >= morv::stream_threshold()};
    threads_split(op->nthreads, slices, bytes, &pass_slices, &j);
    src = reinterpret_cast<const char *>(dst);
    t = Y_COMPLEX;
    scale = 1.0;
  }
}
