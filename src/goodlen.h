/*
 * goodlen.h --
 *
 * The smallest transform length not below n whose prime factors are
 * 2, 3, 5 and 7, with at most one extra factor 11 or 13: lengths that
 * FFTW transforms efficiently.
 */

#ifndef MORV_GOODLEN_H
#define MORV_GOODLEN_H

namespace morv {

/* Smallest good length r >= n, for n >= 1.  The search runs in 128-bit
   integers, so it is exact for every long n; it returns 0 when the result
   does not fit in a (signed 64-bit) long. */
inline long good_length(long n)
{
  typedef __int128 wide;
  const wide target = n;
  wide best = 2*target;   /* a power of two in [n, 2n) always exists */
  const long extra[3] = {1, 11, 13};
  for (int i = 0; i < 3; ++i) {
    for (wide p7 = extra[i]; p7 < best; p7 *= 7) {
      for (wide p5 = p7; p5 < best; p5 *= 5) {
        for (wide p3 = p5; p3 < best; p3 *= 3) {
          wide x = p3;
          while (x < target) x *= 2;
          if (x == target) return n;
          if (x < best) best = x;
        }
      }
    }
  }
  const wide long_max = static_cast<wide>(~0UL >> 1);
  return best <= long_max ? static_cast<long>(best) : 0;
}

} /* namespace morv */

#endif /* MORV_GOODLEN_H */
