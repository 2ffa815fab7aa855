/*
 * common.h --
 *
 * Facts both libraries (the package and its MPI library) hold about
 * Yorick's arrays and FFTW's planner.
 */

#ifndef MORV_COMMON_H
#define MORV_COMMON_H

#include <fftw3.h>
#include <yapi.h>

/* Room for a dimension list filled by the interpreter.  Yorick 2.2 can
   make arrays of rank Y_DIMSIZE (11), for which ygeta_any writes 12 longs,
   one more than Y_DIMSIZE. */
#define MORV_DIMLIST_SIZE (Y_DIMSIZE + 1)

/* Largest rank an operator takes. */
#define MORV_MAX_RANK 10

namespace morv {

/* FFTW's planner flag for the rigour keyword PLANNING, 0 to 3. */
inline unsigned planner_rigour(int planning)
{
  static const unsigned rigour[4] = {
    FFTW_ESTIMATE, FFTW_MEASURE, FFTW_PATIENT, FFTW_EXHAUSTIVE};
  return rigour[planning];
}

/* Pushes a vector of the N longs V, a dimension list or a list of
   numbers. */
inline void push_longs(const long *v, long n)
{
  long vdims[2] = {1, n};
  long *out = ypush_l(vdims);
  for (long i = 0; i < n; ++i) out[i] = v[i];
}

} /* namespace morv */

#endif /* MORV_COMMON_H */
