/*
 * execute.h --
 *
 * Running FFTW's plans, for both libraries: the modes of a transform,
 * FFTW's alignment rule, and the scaling of an array in place.
 */

#ifndef MORV_EXECUTE_H
#define MORV_EXECUTE_H

#include <fftw3.h>

/* The transform's mode: complex-to-complex, real-to-complex (the forward
   real transform), complex-to-real (its backward one), real-to-real. */
enum transform_mode { C2C, R2C, C2R, R2R };

namespace morv {

/* FFTW's rule for running a plan on other arrays: their alignment must be
   the planning arrays' one, unless the plan was made with
   FFTW_UNALIGNED. */
inline int fftw_aligned(const void *p)
{
  return fftw_alignment_of(static_cast<double *>(const_cast<void *>(p))) == 0;
}

/* Runs the serial PLAN of MODE on SRC and DST (the same array in
   place). */
inline void execute(fftw_plan plan, transform_mode mode, double *src,
                    double *dst)
{
  fftw_complex *zs = reinterpret_cast<fftw_complex *>(src);
  fftw_complex *zd = reinterpret_cast<fftw_complex *>(dst);
  if (mode == C2C) fftw_execute_dft(plan, zs, zd);
  else if (mode == R2C) fftw_execute_dft_r2c(plan, src, zd);
  else if (mode == R2R) fftw_execute_r2r(plan, src, dst);
  else fftw_execute_dft_c2r(plan, zs, dst);
}

/* X[k] *= S for COUNT doubles, split among NTHREADS threads; nothing at
   S = 1. */
void scale_in_place(int nthreads, double *x, long count, double s);

} /* namespace morv */

#endif /* MORV_EXECUTE_H */
