/*
 * checked.h --
 *
 * Checked arithmetic for sizes: every element count, byte count and
 * transform length a builtin derives from its arguments is computed here,
 * so that no product or sum can wrap before the builtin has refused it.
 * The interpreter does not check that an array's byte count fits in a
 * long (a wrapped count reaches its allocator and corrupts the heap), and
 * FFTW's planner takes int lengths and computes some lengths of its own
 * (2(n-1) points for dct1) in int.
 */

#ifndef MORV_CHECKED_H
#define MORV_CHECKED_H

#include <climits>

namespace morv {

/* Largest element count of any array the package makes or indexes: 32
   bytes per element (a complex workspace twice the data's size) still fit
   in a long. */
constexpr long max_elements = LONG_MAX/32;

/* Largest transform length FFTW's planner takes. */
constexpr long max_fftw_length = INT_MAX;

/* A*B into *OUT when both are at least 0 and the product is at most
   LIMIT; 0 (and *OUT untouched) otherwise. */
inline int checked_mul(long a, long b, long limit, long *out)
{
  long p;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &p) || p > limit) return 0;
  *out = p;
  return 1;
}

/* A+B into *OUT when the sum is at most LIMIT and does not wrap. */
inline int checked_add(long a, long b, long limit, long *out)
{
  long s;
  if (__builtin_add_overflow(a, b, &s) || s > limit) return 0;
  *out = s;
  return 1;
}

/* The product of the N counts V into *OUT when every count is at least 0
   and the product is at most LIMIT (max_elements by default); 0
   otherwise. */
inline int checked_count(const long *v, long n, long *out,
                         long limit = max_elements)
{
  long p = 1;
  for (long i = 0; i < n; ++i) {
    if (!checked_mul(p, v[i], limit, &p)) return 0;
  }
  *out = p;
  return 1;
}

} /* namespace morv */

#endif /* MORV_CHECKED_H */
