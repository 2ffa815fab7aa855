/*
 * r2r.h --
 *
 * The real-to-real kinds of an operator made with R2R=: the discrete
 * cosine transforms of types 1 to 4, the sine transforms of types 1 to 4
 * (the usual numbering, scipy's), and the discrete Hartley transform.
 * One row per kind: its name, FFTW's kind, the kind of its inverse, the
 * logical length N by which a round trip scales, and how a fast length
 * is found.  Nothing here raises an interpreter error.
 */

#ifndef MORV_R2R_H
#define MORV_R2R_H

#include <climits>
#include <cstring>
#include <fftw3.h>

#include "goodlen.h"

namespace morv {

enum r2r_kind {
  DCT1, DCT2, DCT3, DCT4, DST1, DST2, DST3, DST4, DHT, R2R_KINDS
};

struct r2r_row {
  const char *name;
  fftw_r2r_kind fftw;
  r2r_kind inverse;
  long offset;   /* N = 2*(n + offset), or n for the Hartley transform */
};

/* FFTW computes dct1 of n points through a real transform of 2(n-1)
   points and dst1 through one of 2(n+1); the other kinds through
   transforms of n points (docs/real-to-real.md). */
inline const r2r_row &r2r_info(int kind)
{
  static const r2r_row rows[R2R_KINDS] = {
    {"dct1", FFTW_REDFT00, DCT1, -1},
    {"dct2", FFTW_REDFT10, DCT3, 0},
    {"dct3", FFTW_REDFT01, DCT2, 0},
    {"dct4", FFTW_REDFT11, DCT4, 0},
    {"dst1", FFTW_RODFT00, DST1, 1},
    {"dst2", FFTW_RODFT10, DST3, 0},
    {"dst3", FFTW_RODFT01, DST2, 0},
    {"dst4", FFTW_RODFT11, DST4, 0},
    {"dht", FFTW_DHT, DHT, 0}};
  return rows[kind];
}

/* The kind named NAME, -1 for none. */
inline int r2r_find(const char *name)
{
  for (int k = 0; k < R2R_KINDS && name != nullptr; ++k) {
    if (std::strcmp(name, r2r_info(k).name) == 0) return k;
  }
  return -1;
}

/* The logical length N of a transform of KIND on N points: a round trip
   of the kind and its inverse multiplies by it. */
inline double r2r_logical(int kind, long n)
{
  if (kind == DHT) return static_cast<double>(n);
  return 2.0*static_cast<double>(n + r2r_info(kind).offset);
}

/* The shortest length a transform of KIND takes: dct1 needs two
   points. */
inline long r2r_min_length(int kind)
{
  return kind == DCT1 ? 2 : 1;
}

/* The smallest length not below N (at least 1) that KIND transforms
   fast: the one whose transform of n + offset points has a good length;
   0 when it does not fit in a long. */
inline long r2r_best_length(int kind, long n)
{
  long offset = kind == DHT ? 0 : r2r_info(kind).offset;
  long least = n < r2r_min_length(kind) ? r2r_min_length(kind) : n;
  if (offset > 0 && least > LONG_MAX - offset) return 0;
  long good = good_length(least + offset);
  return good == 0 ? 0 : good - offset;
}

} /* namespace morv */

#endif /* MORV_R2R_H */
