/*
 * xform.cpp --
 *
 * The transform operator: its type descriptor, creation by morv_new,
 * printing and freeing, dimension list binding and member queries.
 */

#include <climits>
#include <cstdlib>
#include <pstdlib.h>

#include "guard.h"
#include "keywords.h"
#include "checked.h"
#include "messages.h"
#include "morv.h"
#include "r2r.h"
#include "threads.h"

int first_time = 1;
long align_index = -1, dims_index = -1, impl_index = -1, nevals_index = -1,
  nthreads_index = -1, planning_index = -1, rdims_index = -1,
  real_index = -1, zdims_index = -1, along_index = -1, r2r_index = -1,
  center_index = -1, timelimit_index = -1, plan_time_index = -1, plan_index = -1,
  text_index = -1, system_index = -1, verbose_index = -1;

y_userobj_t xform_class = {
  const_cast<char *>("morv_fftw3"),
  &free_xform, &print_xform, &eval_xform, &extract_xform, nullptr};

/* Symbol indices are fetched once, so that recognising a keyword or a
   member costs integer comparisons only. */
void fetch_symbols()
{
  align_index = yget_global("align", 0);
  dims_index = yget_global("dims", 0);
  impl_index = yget_global("impl", 0);
  nevals_index = yget_global("nevals", 0);
  nthreads_index = yget_global("nthreads", 0);
  planning_index = yget_global("planning", 0);
  rdims_index = yget_global("rdims", 0);
  real_index = yget_global("real", 0);
  zdims_index = yget_global("zdims", 0);
  along_index = yget_global("along", 0);
  r2r_index = yget_global("r2r", 0);
  center_index = yget_global("center", 0);
  timelimit_index = yget_global("timelimit", 0);
  plan_time_index = yget_global("plan_time", 0);
  plan_index = yget_global("plan", 0);
  text_index = yget_global("text", 0);
  system_index = yget_global("system", 0);
  verbose_index = yget_global("verbose", 0);
  first_time = 0;
}

/* The keywords of morv_new, in the order in which a keyword is compared
   with them. */
enum new_keyword { K_ALIGN, K_REAL, K_NTHREADS, K_PLANNING, K_DIMS, K_ALONG,
                   K_R2R, K_CENTER, K_TIMELIMIT, K_VERBOSE, K_COUNT };

static long nthreads_limit() { return threads_limit(); }

static const morv::keyword_rule new_rules[K_COUNT] = {
  {&align_index, morv::KEY_FLAG, 0, 1, nullptr, 0, "bad value for ALIGN keyword"},
  {&real_index, morv::KEY_FLAG, 0, 1, nullptr, 0, "bad value for REAL keyword"},
  {&nthreads_index, morv::KEY_RANGE, 1, 0, &nthreads_limit, 0,
   "bad value for NTHREADS keyword"},
  {&planning_index, morv::KEY_RANGE, 0, 3, nullptr, 0,
   "bad value for PLANNING keyword"},
  {&dims_index, morv::KEY_LIST, 0, 0, nullptr, 1, "bad value for DIMS keyword"},
  {&along_index, morv::KEY_LIST, 0, 0, nullptr, 0, "bad value for ALONG keyword"},
  {&r2r_index, morv::KEY_LIST, 0, 0, nullptr, 0, "bad value for R2R keyword"},
  {&center_index, morv::KEY_RANGE, 0, 3, nullptr, 0, "bad value for CENTER keyword"},
  {&timelimit_index, morv::KEY_LIST, 0, 0, nullptr, 0,
   "bad value for TIMELIMIT keyword"},
  {&verbose_index, morv::KEY_RANGE, 0, 2, nullptr, 0, "bad value for VERBOSE keyword"}};

/* What the keywords of one morv_new call ask for. */
struct new_settings {
  long value[K_COUNT];   /* the scalar keywords, by row */
  const long *list;      /* the DIMS value, on the stack; null for none */
  long along[MORV_MAX_RANK + 1];
  long along_given[MORV_MAX_RANK];  /* the ALONG numbers, as given */
  int kinds[MORV_MAX_RANK + 1];     /* the R2R kinds, as given: count
                                       first, -1 for a scalar, 0 none */
  double timelimit;                 /* -1 for none */
};

/* The DIMS value at stack position K, of type T: a dimension list, rank
   first, every length at least 1; MESSAGE refuses anything else. */
const long *read_dims(int k, int t, const char *message)
{
  if (!morv::is_integer_type(t)) y_error(message);
  long ntot = 0;
  long vdims[MORV_DIMLIST_SIZE];
  const long *value = ygeta_l(k, &ntot, vdims);
  if (vdims[0] != 1 || value[0] < 0 || ntot != value[0] + 1) y_error(message);
  for (long i = 1; i < ntot; ++i) {
    if (value[i] < 1) y_error(message);
  }
  return value;
}

/* The ALONG value at stack position K, of type T: one dimension number or
   a list of them, each at least 1 and at most the largest rank, none
   twice; stored in ALONG as a count followed by the numbers, rising.
   Returns 1, storing nothing, when a number is above the largest rank,
   for the caller to name that fault or a higher one. */
int read_along(int k, int t, long *along, long *given)
{
  const char *message = new_rules[K_ALONG].message;
  if (!morv::is_integer_type(t)) y_error(message);
  long count = 0;
  long vdims[MORV_DIMLIST_SIZE];
  const long *value = ygeta_l(k, &count, vdims);
  if (vdims[0] > 1 || count < 1) y_error(message);
  for (long i = 0; i < count; ++i) {
    if (value[i] < 1) morv::raise_message(M_ALONG_BELOW_1);
  }
  for (long i = 0; i < count; ++i) {
    if (value[i] > MORV_MAX_RANK) return 1;
  }
  for (long i = 0; i < count && i < MORV_MAX_RANK; ++i) given[i] = value[i];
  /* Insertion sort; a repeated number meets its twin. */
  along[0] = 0;
  for (long i = 0; i < count; ++i) {
    long j = along[0];
    while (j > 0 && along[j] > value[i]) {
      along[j + 1] = along[j];
      --j;
    }
    if (j > 0 && along[j] == value[i]) {
      morv::raise_message(M_ALONG_REPEATED);
    }
    along[j + 1] = value[i];
    ++along[0];
  }
  return 0;
}

/* The R2R value at stack position K, of type T: one kind name for every
   transformed dimension, or a list of them, one per transformed
   dimension; stored in KINDS as a count (-1 for a scalar) followed by the
   kinds. */
static void read_r2r(int k, int t, int *kinds)
{
  const char *message = new_rules[K_R2R].message;
  if (t != Y_STRING) y_error(message);
  long count = 0;
  long vdims[MORV_DIMLIST_SIZE];
  ystring_t *names = ygeta_q(k, &count, vdims);
  if (vdims[0] > 1 || count < 1 || count > MORV_MAX_RANK) y_error(message);
  for (long i = 0; i < count; ++i) {
    int kind = morv::r2r_find(names[i]);
    if (kind < 0) morv::raise_message(M_R2R_KIND);
    kinds[i + 1] = kind;
  }
  kinds[0] = vdims[0] == 0 ? -1 : static_cast<int>(count);
}

/* A list of R2R kinds goes with the ALONG numbers in the order given;
   the operator keeps them by rising dimension number, as ALONG. */
static void pair_kinds(new_settings *s)
{
  if (s->kinds[0] <= 0 || s->along[0] < 0) return;
  if (s->kinds[0] != s->along[0]) {
    morv::raise_message(M_R2R_COUNT);
  }
  int sorted[MORV_MAX_RANK + 1];
  for (long i = 1; i <= s->along[0]; ++i) {
    for (long j = 0; j < s->along[0]; ++j) {
      if (s->along_given[j] == s->along[i]) sorted[i] = s->kinds[j + 1];
    }
  }
  for (long i = 1; i <= s->along[0]; ++i) s->kinds[i] = sorted[i];
}

/* The keywords of a morv_new call of ARGC arguments, walked from the
   first to the last; a nil value counts as absent, and the last value of
   a keyword given twice wins (DIMS may be given once). */
static void read_new_keywords(int argc, new_settings *s)
{
  int along_high = 0;
  s->value[K_ALIGN] = s->value[K_REAL] = s->value[K_PLANNING] = 0;
  s->value[K_CENTER] = 0;
  s->value[K_VERBOSE] = -1;
  s->value[K_NTHREADS] = 1;
  s->list = nullptr;
  s->along[0] = -1;
  s->kinds[0] = 0;
  s->timelimit = -1.0;
  if ((argc & 1) != 0) {
    if (argc != 1 || !yarg_nil(0)) morv::raise_message(M_KEYWORDS);
    return;
  }
  for (int k = argc - 1; k > 0; k -= 2) {
    long key = yarg_key(k);
    if (key < 0) morv::raise_message(M_KEYWORDS);
    int row = morv::keyword_row(new_rules, K_COUNT, key);
    if (row < 0 || (row == K_DIMS && s->list != nullptr)) {
      morv::raise_message(M_UNKNOWN_KEYWORD);
    }
    int t = yarg_typeid(k - 1);
    if (t == Y_VOID) {
      if (row == K_ALONG) s->along[0] = -1, along_high = 0;
      if (row == K_R2R) s->kinds[0] = 0;
      if (row == K_TIMELIMIT) s->timelimit = -1.0;
      if (row == K_VERBOSE) s->value[K_VERBOSE] = -1;
    } else if (row == K_DIMS) {
      s->list = read_dims(k - 1, t, new_rules[K_DIMS].message);
    } else if (row == K_ALONG) {
      along_high = read_along(k - 1, t, s->along, s->along_given);
    } else if (row == K_R2R) {
      read_r2r(k - 1, t, s->kinds);
    } else if (row == K_TIMELIMIT) {
      if (!morv::keyword_seconds(k - 1, t, &s->timelimit)) {
        y_error(new_rules[K_TIMELIMIT].message);
      }
    } else if (!morv::keyword_scalar(&new_rules[row], k - 1, t, &s->value[row])) {
      y_error(new_rules[row].message);
    }
  }
  /* An ALONG number above the largest rank is the fault only when DIMS
     is not itself of too high a rank. */
  if (along_high) {
    if (s->list != nullptr && s->list[0] > MORV_MAX_RANK) morv::raise_message(M_RANK);
    morv::raise_message(M_ALONG_ABOVE_RANK);
  }
  if (s->kinds[0] != 0 && s->value[K_REAL]) {
    morv::raise_message(M_REAL_R2R);
  }
  if (s->kinds[0] != 0 && s->value[K_CENTER]) {
    morv::raise_message(M_CENTER_R2R);
  }
  pair_kinds(s);
}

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
  op->kinds[0] = 0;
  op->center = 0;
  op->timelimit = -1.0;
  op->plan_time = 0.0;
  op->verbose = -1;
  op->last_plan = nullptr;
}

void morv_fftw3_new(int argc)
{
  if (first_time) fetch_symbols();
  if (yarg_subroutine()) morv::raise_message(M_NEW_FUNCTION);
  new_settings s;
  read_new_keywords(argc, &s);

  xform *op = static_cast<xform *>(ypush_obj(yfunc_obj(&xform_class),
                                             sizeof(xform)));
  init_xform(op, static_cast<int>(s.value[K_REAL]), s.along,
             static_cast<int>(s.value[K_PLANNING]),
             static_cast<int>(s.value[K_NTHREADS]));
  op->align = static_cast<int>(s.value[K_ALIGN]);
  op->center = static_cast<int>(s.value[K_CENTER]);
  op->timelimit = s.timelimit;
  op->verbose = static_cast<int>(s.value[K_VERBOSE]);
  op->r2r = s.kinds[0] != 0;
  for (long i = 0; i <= (s.kinds[0] > 0 ? s.kinds[0] : (s.kinds[0] < 0)); ++i) {
    op->kinds[i] = s.kinds[i];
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

void extract_xform(void *addr, char *name)
{
  const xform *op = static_cast<const xform *>(addr);
  long index = morv::member_index(name);
  if (index == dims_index || index == rdims_index || index == zdims_index) {
    if (op->dims[0] < 0) ypush_nil();
    else push_dimlist(op, index == zdims_index);
  } else if (index == real_index) {
    ypush_int(op->real);
  } else if (index == align_index) {
    ypush_int(op->align);
  } else if (index == planning_index) {
    ypush_long(op->planning);
  } else if (index == nthreads_index) {
    ypush_long(op->nthreads);
  } else if (index == nevals_index) {
    ypush_long(op->nevals);
  } else if (index == along_index) {
    if (op->along[0] < 0) ypush_nil();
    else morv::push_longs(op->along + 1, op->along[0]);
  } else if (index == r2r_index) {
    push_kinds(op);
  } else if (index == center_index) {
    ypush_long(op->center);
  } else if (index == timelimit_index) {
    if (op->timelimit < 0) ypush_nil();
    else ypush_double(op->timelimit);
  } else if (index == plan_time_index) {
    ypush_double(op->plan_time);
  } else if (index == plan_index) {
    push_plan_text(op);
  } else if (index == impl_index) {
    ystring_t *q = ypush_q(nullptr);
    q[0] = p_strcpy("fftw3");
  } else {
    ypush_nil();
  }
}
