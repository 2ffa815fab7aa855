/*
 * xform.cpp --
 *
 * The transform operator: its type descriptor, creation by morv_new,
 * printing and freeing, dimension list binding and member queries.
 */

#include <climits>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <pstdlib.h>

#include "guard.h"
#include "keywords.h"
#include "checked.h"
#include "messages.h"
#include "morv.h"
#include "r2r.h"
#include "threads.h"
#include "padded.h"

y_userobj_t xform_class = {
  const_cast<char *>("morv_fftw3"),
  &free_xform, &print_xform, &eval_xform, &extract_xform, nullptr};

namespace {

/* What the keywords of one morv_new call ask for. */
struct new_settings {
  long align, real, nthreads, planning, center, verbose, ortho;
  double timelimit;                 /* -1 for none */
  const long *list;                 /* the DIMS value, on the stack; null
                                       for none */
  const long *size, *window;        /* the SIZE and WINDOW values, on the
                                       stack; null for none */
  long along[MORV_MAX_RANK + 1];
  long along_given[MORV_MAX_RANK];  /* the ALONG numbers, as given */
  int along_high;                   /* an ALONG number is above the
                                       largest rank */
  int kinds[MORV_MAX_RANK + 1];     /* the R2R kinds, as given: count
                                       first, -1 for a scalar, 0 none */
};

int read_new_dims(int k, int t, void *settings)
{
  new_settings *s = static_cast<new_settings *>(settings);
  if (t == Y_VOID) {
    s->list = nullptr;
    return M_NONE;
  }
  s->list = morv::read_dimlist(k, t);
  return s->list != nullptr ? M_NONE : M_BAD_DIMS;
}

/* A number above the largest rank is the fault only when DIMS is not
   itself of too high a rank: it is kept for read_new_keywords to
   name. */
int read_new_along(int k, int t, void *settings)
{
  new_settings *s = static_cast<new_settings *>(settings);
  if (t == Y_VOID) {
    s->along[0] = -1;
    s->along_high = 0;
    return M_NONE;
  }
  int fault = morv::read_along(k, t, s->along, s->along_given);
  s->along_high = fault == M_ALONG_ABOVE_RANK;
  return s->along_high ? M_NONE : fault;
}

/* The R2R value: one kind name for every transformed dimension, or a
   list of them, one per transformed dimension; stored in KINDS as a
   count (-1 for a scalar) followed by the kinds. */
int read_new_r2r(int k, int t, void *settings)
{
  int *kinds = static_cast<new_settings *>(settings)->kinds;
  if (t == Y_VOID) {
    kinds[0] = 0;
    return M_NONE;
  }
  if (t != Y_STRING) return M_BAD_R2R;
  long count = 0;
  long vdims[MORV_DIMLIST_SIZE];
  ystring_t *names = ygeta_q(k, &count, vdims);
  if (vdims[0] > 1 || count < 1 || count > MORV_MAX_RANK) return M_BAD_R2R;
  for (long i = 0; i < count; ++i) {
    int kind = morv::r2r_find(names[i]);
    if (kind < 0) return M_R2R_KIND;
    kinds[i + 1] = kind;
  }
  kinds[0] = vdims[0] == 0 ? -1 : static_cast<int>(count);
  return M_NONE;
}

/* SIZE and WINDOW: dimension lists of rank 1 or more. */
int read_new_size(int k, int t, void *settings)
{
  const long **to = &static_cast<new_settings *>(settings)->size;
  *to = t == Y_VOID ? nullptr : morv::read_dimlist(k, t);
  return (t == Y_VOID || (*to != nullptr && (*to)[0] >= 1)) ? M_NONE : M_BAD_SIZE;
}

int read_new_window(int k, int t, void *settings)
{
  const long **to = &static_cast<new_settings *>(settings)->window;
  *to = t == Y_VOID ? nullptr : morv::read_dimlist(k, t);
  return (t == Y_VOID || (*to != nullptr && (*to)[0] >= 1)) ? M_NONE : M_BAD_WINDOW;
}

constexpr const char *expect_lengths =
  "a dimension list [rank, lengths] of rank 1 or more, lengths at least 1";

/* NORM: "backward" (the jobs as they are) or "ortho" (every job scaled
   by 1/sqrt(N)). */
int read_new_norm(int k, int t, void *settings)
{
  long *ortho = &static_cast<new_settings *>(settings)->ortho;
  *ortho = 0;
  if (t == Y_VOID) return M_NONE;
  if (t != Y_STRING || yarg_rank(k) != 0) return M_BAD_NORM;
  const char *name = ygets_q(k);
  if (name != nullptr && std::strcmp(name, "ortho") == 0) *ortho = 1;
  else if (name == nullptr || std::strcmp(name, "backward") != 0) return M_BAD_NORM;
  return M_NONE;
}

/* The keywords of morv_new.  Nil leaves a scalar keyword and DIMS as
   they stand, and restores the default of the others; DIMS may be given
   once. */
const morv::keyword_rule new_rules[] = {
  morv::flag_key("align", offsetof(new_settings, align), M_BAD_ALIGN,
                 morv::KEY_NIL_KEEPS),
  morv::flag_key("real", offsetof(new_settings, real), M_BAD_REAL,
                 morv::KEY_NIL_KEEPS),
  morv::nthreads_key(offsetof(new_settings, nthreads)),
  morv::range_key("planning", offsetof(new_settings, planning), 0, 3, 0,
                  M_BAD_PLANNING, morv::KEY_NIL_KEEPS),
  morv::list_key("dims", &read_new_dims, M_BAD_DIMS,
                 morv::KEY_ONCE | morv::KEY_NIL_KEEPS),
  /* The keywords past the first five say what they expect. */
  morv::list_key("along", &read_new_along, M_BAD_ALONG, 0, morv::expect_along),
  morv::list_key("r2r", &read_new_r2r, M_BAD_R2R, 0, morv::expect_r2r),
  morv::range_key("center", offsetof(new_settings, center), 0, 3, 0,
                  M_BAD_CENTER, morv::KEY_NIL_KEEPS, "0, 1, 2 or 3"),
  morv::seconds_key("timelimit", offsetof(new_settings, timelimit),
                    M_BAD_TIMELIMIT, 0, morv::expect_seconds),
  morv::range_key("verbose", offsetof(new_settings, verbose), 0, 2, -1,
                  M_BAD_VERBOSE, 0, "0, 1 or 2"),
  morv::list_key("norm", &read_new_norm, M_BAD_NORM, 0,
                 "\"backward\" or \"ortho\""),
  morv::list_key("size", &read_new_size, M_BAD_SIZE, 0, expect_lengths),
  morv::list_key("window", &read_new_window, M_BAD_WINDOW, 0, expect_lengths)};

const morv::keyword_table new_table =
  morv::make_table(new_rules, 0, 0, M_NONE, M_UNKNOWN_KEYWORD);

/* A list of R2R kinds goes with the ALONG numbers in the order given;
   the operator keeps them by rising dimension number, as ALONG. */
void pair_kinds(new_settings *s)
{
  if (s->kinds[0] <= 0 || s->along[0] < 0) return;
  if (s->kinds[0] != s->along[0]) morv::raise_message(M_R2R_COUNT);
  int sorted[MORV_MAX_RANK + 1];
  for (long i = 1; i <= s->along[0]; ++i) {
    for (long j = 0; j < s->along[0]; ++j) {
      if (s->along_given[j] == s->along[i]) sorted[i] = s->kinds[j + 1];
    }
  }
  for (long i = 1; i <= s->along[0]; ++i) s->kinds[i] = sorted[i];
}

/* The keywords of a morv_new call of ARGC arguments, then the faults
   that involve two of them. */
void read_new_keywords(int argc, new_settings *s)
{
  morv::keyword_fault bad;
  int fault = morv::read_keywords(&new_table, argc, s, nullptr, nullptr, &bad);
  if (fault != M_NONE) morv::raise_keyword_fault(&new_table, fault, &bad);
  if (s->along_high) {
    if (s->list != nullptr && s->list[0] > MORV_MAX_RANK) morv::raise_message(M_RANK);
    morv::raise_message(M_ALONG_ABOVE_RANK);
  }
  if (s->kinds[0] != 0 && s->real) morv::raise_message(M_REAL_R2R);
  if (s->kinds[0] != 0 && s->center) morv::raise_message(M_CENTER_R2R);
  if (s->kinds[0] != 0 && s->ortho) morv::raise_message(M_NORM_R2R);
  if (s->kinds[0] != 0 && (s->size != nullptr || s->window != nullptr)) {
    morv::raise_message(M_SIZE_R2R);
  }
  pair_kinds(s);
}

}  // namespace

void init_xform(xform *op, int real, const long *along, int planning,
                int nthreads)
{
  op->scale = 1.0;
  op->dims[0] = -1;
  op->ntot = 0;
  op->wsize = 0;
  op->nevals = 0;
  for (int k = 0; k < PLAN_LAYOUTS; ++k) {
    op->forward_plan[k] = nullptr;
    op->backward_plan[k] = nullptr;
  }
  op->workspace = nullptr;
  op->nthreads = threads_available() ? nthreads : 1;
  op->planning = planning;
  op->real = real;
  op->align = 0;
  for (long i = 0; i <= (along[0] > 0 ? along[0] : 0); ++i) {
    op->along[i] = along[i];
  }
  op->r2r = 0;
  op->ortho = 0;
  op->kinds[0] = 0;
  op->center = 0;
  op->timelimit = -1.0;
  op->plan_time = 0.0;
  op->verbose = -1;
  op->last_plan = nullptr;
  op->padded = nullptr;
}

void morv_fftw3_new(int argc)
{
  if (yarg_subroutine()) morv::raise_message(M_NEW_FUNCTION);
  new_settings s;
  read_new_keywords(argc, &s);

  xform *op = static_cast<xform *>(ypush_obj(yfunc_obj(&xform_class),
                                             sizeof(xform)));
  init_xform(op, static_cast<int>(s.real), s.along,
             static_cast<int>(s.planning), static_cast<int>(s.nthreads));
  op->align = static_cast<int>(s.align);
  op->center = static_cast<int>(s.center);
  op->timelimit = s.timelimit;
  op->verbose = static_cast<int>(s.verbose);
  op->ortho = static_cast<int>(s.ortho);
  op->r2r = s.kinds[0] != 0;
  for (long i = 0; i <= (s.kinds[0] > 0 ? s.kinds[0] : (s.kinds[0] < 0)); ++i) {
    op->kinds[i] = s.kinds[i];
  }

  if (s.size != nullptr || s.window != nullptr) {
    init_padded(op, s.size, s.window, s.list);
  }
  if (s.list != nullptr) {
    /* Bind from a copy: the DIMS value may be the caller's own variable,
       and binding a real operator rewrites the first length. */
    long rank = s.list[0];
    long copy[MORV_MAX_RANK + 1];
    long count = rank < MORV_MAX_RANK ? rank + 1 : MORV_MAX_RANK + 1;
    for (long i = 0; i < count; ++i) copy[i] = s.list[i];
    copy[0] = rank;
    setup_dimlist(op, copy, 1);
  }
}

void print_xform(void *)
{
  y_print("morv operator with fftw3 implementation", 1);
}

void free_xform(void *addr)
{
  xform *op = static_cast<xform *>(addr);
  for (int k = 0; k < PLAN_LAYOUTS; ++k) {
    if (op->forward_plan[k] != nullptr) fftw_destroy_plan(op->forward_plan[k]);
    if (op->backward_plan[k] != nullptr) {
      fftw_destroy_plan(op->backward_plan[k]);
    }
  }
  if (op->workspace != nullptr) fftw_free(op->workspace);
  if (op->padded != nullptr) free_padded(op);
}

/* Before an r2r operator binds to DIMS: one kind per transformed
   dimension, and a length each kind can take. */
static void check_kinds(const xform *op, const long *dims)
{
  long rank = dims[0], count = 0;
  for (long i = 1; i <= rank; ++i) count += transformed(op, i);
  if (op->kinds[0] >= 0 && op->kinds[0] != count) {
    morv::raise_message(M_R2R_COUNT);
  }
  for (long i = 1, t = 0; i <= rank; ++i) {
    if (!transformed(op, i)) continue;
    ++t;
    if (dims[i] < morv::r2r_min_length(kind_of(op, t))) {
      morv::raise_message(M_DCT1_LENGTH);
    }
    /* FFTW computes the logical length (2(n-1) for dct1, 2(n+1) for
       dst1, 2n for the others) in int. */
    if (morv::r2r_logical(kind_of(op, t), dims[i]) >
        static_cast<double>(morv::max_fftw_length)) {
      morv::raise_message(M_LENGTH);
    }
  }
}


void setup_dimlist(xform *op, long *dims, int forward)
{
  if (op->padded != nullptr) {
    padded_dimlist(op, dims, forward);
    return;
  }
  long rank = dims[0];
  long h = halved_dim(op);
  if (op->dims[0] < 0) {
    if (!forward && op->real) {
      morv::raise_message(M_GUESS_BACKWARD);
    }
    if (rank > MORV_MAX_RANK) morv::raise_message(M_RANK);
    if (op->along[0] > 0 && op->along[op->along[0]] > rank) {
      morv::raise_message(M_ALONG_ABOVE_RANK);
    }
    if (rank == 0) {
      if (op->r2r && op->kinds[0] > 0) check_kinds(op, dims);
      op->dims[0] = 0;
      op->scale = 1.0;
      op->wsize = 2;
      op->ntot = 1;
      return;
    }
    /* FFTW's planner takes int lengths, and every size derived from the
       element count must fit in a long. */
    /* The planning scratch block holds 2*wsize <= 4*ntot doubles, 32*ntot
       bytes: max_elements keeps that in a long. */
    for (long i = 1; i <= rank; ++i) {
      if (dims[i] > morv::max_fftw_length) morv::raise_message(M_LENGTH);
    }
    long ntot = 1;
    if (!morv::checked_count(dims + 1, rank, &ntot)) morv::raise_message(M_ELEMENTS);
    if (op->r2r) check_kinds(op, dims);
    op->dims[0] = rank;
    double ntrans = 1.0;   /* elements of one transformed slice; the
                              product of the logical lengths for r2r */
    for (long i = 1, t = 0; i <= rank; ++i) {
      op->dims[i] = dims[i];
      if (!transformed(op, i)) continue;
      ++t;
      ntrans *= op->r2r ? morv::r2r_logical(kind_of(op, t), dims[i])
        : static_cast<double>(dims[i]);
    }
    if (op->real) {
      long len = dims[h];
      dims[h] = len/2 + 1;
      op->wsize = 2*(ntot/len)*(len/2 + 1);
    } else {
      op->wsize = op->r2r ? ntot : 2*ntot;
    }
    op->scale = 1.0/ntrans;
    op->ntot = ntot;
    return;
  }

  if (rank != op->dims[0]) morv::raise_message(M_DIMLIST);
  if (rank == 0) return;
  for (long i = 1; i <= rank; ++i) {
    long want = op->dims[i];
    if (op->real && i == h && !forward) want = want/2 + 1;
    if (dims[i] != want) morv::raise_message(M_DIMLIST);
  }
  if (op->real) dims[h] = forward ? op->dims[h]/2 + 1 : op->dims[h];
}

static void push_dimlist(const xform *op, int complex_side)
{
  long rank = op->dims[0];
  long list[MORV_MAX_RANK + 1];
  for (long i = 0; i <= rank; ++i) list[i] = op->dims[i];
  if (complex_side && op->real && rank > 0) {
    long h = halved_dim(op);
    list[h] = op->dims[h]/2 + 1;
  }
  morv::push_longs(list, rank + 1);
}

/* op.plan: FFTW's description of the plan made last, nil before any. */
static void push_plan_text(const xform *op)
{
  if (op->last_plan == nullptr) {
    ypush_nil();
    return;
  }
  ystring_t *q = ypush_q(nullptr);
  /* FFTW allocates the text; held from the call to the copy, so that an
     interrupt cannot leave it. */
  morv::alarm_hold hold;
  morv::hold_alarm(&hold);
  char *text = fftw_sprint_plan(op->last_plan);
  if (text != nullptr) {
    q[0] = p_strcpy(text);
    std::free(text);
  }
  morv::release_hold(&hold);
}

/* op.r2r: the kind names, one per transformed dimension by rising
   number (a scalar until a one-kind operator binds); nil for the other
   operators, and when no dimension is transformed. */
static void push_kinds(const xform *op)
{
  if (!op->r2r) {
    ypush_nil();
    return;
  }
  long count = op->kinds[0];
  if (count < 0 && op->dims[0] >= 0) {
    count = 0;
    for (long i = 1; i <= op->dims[0]; ++i) count += transformed(op, i);
  }
  if (count == 0) {
    ypush_nil();
    return;
  }
  long dims[2] = {1, count};
  ystring_t *q = ypush_q(count < 0 ? nullptr : dims);
  for (long i = 0; i < (count < 0 ? 1 : count); ++i) {
    q[i] = p_strcpy(morv::r2r_info(kind_of(op, i + 1)).name);
  }
}

/* The members, by name. */
enum xform_member { X_DIMS, X_RDIMS, X_ZDIMS, X_REAL, X_ALIGN, X_PLANNING,
                    X_NTHREADS, X_NEVALS, X_ALONG, X_R2R, X_CENTER,
                    X_TIMELIMIT, X_PLAN_TIME, X_PLAN, X_IMPL, X_NORM,
                    X_SIZE, X_WINDOW, X_MEMBERS };
static const char *const xform_members[X_MEMBERS] = {
  "dims", "rdims", "zdims", "real", "align", "planning", "nthreads",
  "nevals", "along", "r2r", "center", "timelimit", "plan_time", "plan",
  "impl", "norm", "size", "window"};

void extract_xform(void *addr, char *name)
{
  const xform *op = static_cast<const xform *>(addr);
  int member = morv::name_row(name, xform_members, X_MEMBERS);
  switch (member) {
  case X_DIMS:
  case X_RDIMS:
  case X_ZDIMS:
    if (op->dims[0] < 0) ypush_nil();
    else if (op->padded != nullptr && member == X_ZDIMS) push_padded_dims(op, 1, 1);
    else push_dimlist(op, member == X_ZDIMS);
    break;
  case X_SIZE:
  case X_WINDOW:
    /* A plain operator's transform and result are its input's. */
    if (op->padded != nullptr) push_padded_dims(op, member == X_WINDOW, 0);
    else if (op->dims[0] < 0) ypush_nil();
    else push_dimlist(op, 0);
    break;
  case X_REAL: ypush_int(op->real); break;
  case X_ALIGN: ypush_int(op->align); break;
  case X_PLANNING: ypush_long(op->planning); break;
  case X_NTHREADS: ypush_long(op->nthreads); break;
  case X_NEVALS: ypush_long(op->nevals); break;
  case X_ALONG:
    if (op->along[0] < 0) ypush_nil();
    else morv::push_longs(op->along + 1, op->along[0]);
    break;
  case X_R2R: push_kinds(op); break;
  case X_CENTER: ypush_long(op->center); break;
  case X_TIMELIMIT:
    if (op->timelimit < 0) ypush_nil();
    else ypush_double(op->timelimit);
    break;
  case X_PLAN_TIME: ypush_double(op->plan_time); break;
  case X_PLAN: push_plan_text(op); break;
  case X_IMPL: {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy("fftw3");
    break;
  }
  case X_NORM: {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy(op->ortho ? "ortho" : "backward");
    break;
  }
  default: ypush_nil();
  }
}
