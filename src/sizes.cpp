/*
 * sizes.cpp --
 *
 * Sizes that interpreted code cannot compute safely: frequency grids
 * (morv_freq), element counts (_morv_size) and the sections of the
 * convolution drop-ins (_morv_section).  Every product and sum goes
 * through checked.h before anything is allocated, since the interpreter
 * neither checks that an array's byte count fits in a long nor detects
 * integer overflow in its own arithmetic.
 */

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "checked.h"
#include "keywords.h"
#include "messages.h"
#include "morv.h"

namespace {

/* The N values V joined by SEP ("A x B x C") into BUF, for a message. */
void format_counts(char *buf, size_t size, const long *v, long n,
                   const char *sep = " x ")
{
  size_t used = 0;
  buf[0] = '\0';
  for (long i = 0; i < n && used < size; ++i) {
    int w = std::snprintf(buf + used, size - used, "%s%ld", i ? sep : "", v[i]);
    if (w < 0) break;
    used += static_cast<size_t>(w);
  }
}

[[noreturn]] void too_large(const char *caller, const char *what,
                            const long *v, long n)
{
  char counts[256], msg[400];
  format_counts(counts, sizeof counts, v, n);
  std::snprintf(msg, sizeof msg, morv::message(M_TOO_LARGE), caller, what, counts);
  y_error(msg);
  __builtin_unreachable();
}

/* The frequency index of element I of a length-N transform: its stored
   order (0, 1, ..., then the negative ones), or centred (zero at n/2). */
inline long freq_index(long i, long n, int center)
{
  return center ? i - n/2 : (i + n/2) % n - n/2;
}

/* A spacing is a finite number above 0; quiet comparisons, since an
   ordered one on NaN raises the invalid exception the interpreter
   traps. */
inline int good_spacing(double d)
{
  return std::isfinite(d) && std::isgreater(d, 0.0);
}

}  // namespace

/* n = _morv_size(caller, what, counts): the product of the integer
   COUNTS, every one at least 0; raises "CALLER: WHAT too large (...)"
   when it exceeds the package's largest element count. */
void morv_fftw3_size(int argc)
{
  if (argc != 3) y_error("_morv_size takes three arguments");
  const char *caller = ygets_q(2);
  const char *what = ygets_q(1);
  if (caller == nullptr || what == nullptr) y_error("_morv_size: bad names");
  long n = 0;
  const long *v = ygeta_l(0, &n, nullptr);
  long product;
  if (!morv::checked_count(v, n, &product)) too_large(caller, what, v, n);
  ypush_long(product);
}

/* _morv_section, caller, n0, n1, nt: raises "CALLER: section too large
   (N0 = ..., N1 = ...)" unless the index list that convoln builds for
   the section N0 to N1 of an array of dimensions NT can be computed
   without overflow: along each dimension the indices N0-1 to N1-1, the
   element count of their product, and each index times its dimension's
   stride, all within the package's largest element count.  Whatever
   passes, the interpreter indexes as convoln does, with convoln's own
   errors. */
void morv_fftw3_section(int argc)
{
  if (argc != 4) y_error("_morv_section takes four arguments");
  const char *caller = ygets_q(3);
  if (caller == nullptr) y_error("_morv_section: bad name");
  long nd = 0, n1n = 0, ntn = 0;
  for (int k = 0; k < 3; ++k) {
    int t = yarg_typeid(k);
    if (t < Y_CHAR || t > Y_LONG) {
      char msg[160];
      std::snprintf(msg, sizeof msg, morv::message(M_SECTION_INTEGERS), caller);
      y_error(msg);
    }
  }
  const long *n0 = ygeta_l(2, &nd, nullptr);
  const long *n1 = ygeta_l(1, &n1n, nullptr);
  const long *nt = ygeta_l(0, &ntn, nullptr);
  if (n1n != nd || ntn != nd || nd > Y_DIMSIZE) y_error("_morv_section: bad lengths");
  long counts[Y_DIMSIZE], stride = 1, total;
  int ok = 1;
  for (long i = 0; i < nd && ok; ++i) {
    long lo = 0, hi = 0, big;
    ok = morv::checked_add(n0[i], -1, LONG_MAX, &lo) &&
      morv::checked_add(n1[i], -1, LONG_MAX, &hi);
    if (!ok) break;
    /* A range whose end is below its start gives one index. */
    counts[i] = 1;
    long span;
    if (hi >= lo) {
      ok = !__builtin_sub_overflow(hi, lo, &span) &&
        morv::checked_add(span, 1, morv::max_elements, &counts[i]);
    }
    long mag_lo = lo == LONG_MIN ? LONG_MAX : (lo < 0 ? -lo : lo);
    long mag_hi = hi < 0 ? -hi : hi;
    long mag = mag_lo > mag_hi ? mag_lo : mag_hi;
    ok = ok && morv::checked_mul(mag, stride, morv::max_elements, &big) &&
      morv::checked_mul(stride, nt[i], morv::max_elements, &stride);
  }
  ok = ok && morv::checked_count(counts, nd, &total);
  if (!ok) {
    char a[200], b[200], msg[480];
    format_counts(a, sizeof a, n0, nd, ",");
    format_counts(b, sizeof b, n1, nd, ",");
    std::snprintf(msg, sizeof msg, morv::message(M_SECTION_TOO_LARGE), caller, a, b);
    y_error(msg);
  }
  ypush_nil();
}

/* The radius of each element's frequency vector over the grid of RANK
   lengths LEN (TOTAL elements, spacings D, one or ND of them), pushed as
   a new array.  The squared frequencies of every dimension go into one
   scratch table (the sum of the lengths, each at most TOTAL), then the
   result is made. */
static void push_radius(long rank, const long *len, long total, const double *d,
                        long nd, int center)
{
  long tabsize = 0;
  for (long i = 0; i < rank; ++i) tabsize += len[i];
  double *tab = static_cast<double *>(
    ypush_scratch(static_cast<unsigned long>(tabsize > 0 ? tabsize : 1)*sizeof(double),
                  nullptr));
  for (long i = 0, at = 0; i < rank; ++i) {
    double dn = d[nd == 1 ? 0 : i]*static_cast<double>(len[i]);
    for (long j = 0; j < len[i]; ++j, ++at) {
      double f = static_cast<double>(freq_index(j, len[i], center))/dn;
      tab[at] = f*f;
    }
  }
  long dims[MORV_DIMLIST_SIZE];
  dims[0] = rank;
  for (long i = 0; i < rank; ++i) dims[i + 1] = len[i];
  double *out = ypush_d(dims);
  if (rank == 0) {
    out[0] = 0.0;
    return;
  }
  /* An odometer over dimensions 2 to RANK; the first one is the inner
     loop.  The squares are added in dimension order, from 0, as a sum
     over the dimensions in turn would add them. */
  long idx[MORV_DIMLIST_SIZE] = {0};
  long n1 = len[0];
  for (long row = 0; row < total/n1; ++row) {
    double *o = out + row*n1;
    for (long j = 0; j < n1; ++j) o[j] = 0.0 + tab[j];
    for (long i = 1, at = n1; i < rank; at += len[i], ++i) {
      double s = tab[at + idx[i]];
      for (long j = 0; j < n1; ++j) o[j] += s;
    }
    for (long j = 0; j < n1; ++j) o[j] = std::sqrt(o[j]);
    for (long i = 1; i < rank && ++idx[i] == len[i]; ++i) idx[i] = 0;
  }
}

namespace {

struct freq_settings {
  long center;
};

const morv::keyword_rule freq_rules[] = {
  morv::range_key("center", offsetof(freq_settings, center), 0, 1, 0,
                  M_FREQ_CENTER, morv::KEY_NIL_KEEPS, "")};

const morv::keyword_table freq_table =
  morv::make_table(freq_rules, 1, 2, M_FREQ_ARGS, M_FREQ_KEYWORD);

}  // namespace

/* morv_freq(n, d, center=) or morv_freq(dims, d, center=). */
void morv_fftw3_freq(int argc)
{
  freq_settings s;
  int npos = 0, pos[2] = {-1, -1};
  morv::keyword_fault bad;
  int fault = morv::read_keywords(&freq_table, argc, &s, pos, &npos, &bad);
  if (fault != M_NONE) morv::raise_keyword_fault(&freq_table, fault, &bad);
  int center = static_cast<int>(s.center);

  /* The length or dimension list. */
  int t = yarg_typeid(pos[0]);
  int rank_n = yarg_rank(pos[0]);
  if (t < Y_CHAR || t > Y_LONG || rank_n > 1) morv::raise_message(M_FREQ_LENGTH);
  long count = 0;
  const long *nv = ygeta_l(pos[0], &count, nullptr);
  int radius = rank_n == 1;
  long rank = radius ? nv[0] : 1;
  const long *len = radius ? nv + 1 : nv;
  if (radius && (rank < 0 || count != rank + 1 || rank > Y_DIMSIZE - 1)) {
    morv::raise_message(M_FREQ_LENGTH);
  }
  for (long i = 0; i < rank; ++i) {
    if (len[i] < 1) morv::raise_message(M_FREQ_LENGTH);
  }
  long total;
  if (!morv::checked_count(len, rank, &total)) {
    too_large("morv_freq", radius ? "dimension list" : "length", len, rank);
  }

  /* The spacings: one, or one per dimension of a dimension list. */
  double one = 1.0;
  const double *d = &one;
  long nd = 1;
  if (npos == 2 && !yarg_nil(pos[1])) {
    int td = yarg_typeid(pos[1]);
    if (td < Y_CHAR || td > Y_DOUBLE || yarg_rank(pos[1]) > 1) {
      morv::raise_message(M_FREQ_SPACING);
    }
    d = ygeta_d(pos[1], &nd, nullptr);
    if (yarg_rank(pos[1]) == 1 && (!radius || nd != rank)) {
      morv::raise_message(M_FREQ_SPACING);
    }
    for (long i = 0; i < nd; ++i) {
      if (!good_spacing(d[i])) morv::raise_message(M_FREQ_SPACING);
    }
  }

  if (!radius) {
    long n = len[0];
    long dims[2] = {1, n};
    double *out = ypush_d(dims);
    double dn = d[0]*static_cast<double>(n);
    for (long i = 0; i < n; ++i) out[i] = static_cast<double>(freq_index(i, n, center))/dn;
    return;
  }

  push_radius(rank, len, total, d, nd, center);
}
