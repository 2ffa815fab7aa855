/*
 * fpe.h --
 *
 * Yorick traps floating-point exceptions with a long jump out of the
 * running code.  FFTW must never be left half-way (its planner keeps
 * bookkeeping, and a transform may already have written into the caller's
 * array), so the traps are held around planning and transforms: Inf and
 * NaN then propagate into the result, as in any FFT library, and the
 * interpreter's environment is given back afterwards.  Nothing between
 * hold and release may raise an interpreter error.
 *
 * Planning holds the whole environment (the planner may compute its
 * twiddle factors in x87 long double).  Transforms and kernels run at
 * every call, where feholdexcept and fesetenv would cost more than a
 * small transform; on x86-64 their double arithmetic is SSE only, so
 * holding the SSE control register is enough there.
 */

#ifndef MORV_FPE_H
#define MORV_FPE_H

#include <cfenv>
#if defined(__x86_64__) && defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace morv {

inline void hold_fp_traps(fenv_t *saved)
{
  feholdexcept(saved);
}

inline void release_fp_traps(const fenv_t *saved)
{
  feclearexcept(FE_ALL_EXCEPT);
  fesetenv(saved);
}

#if defined(__x86_64__) && defined(__SSE2__)
typedef unsigned fp_state;
constexpr unsigned mxcsr_masks = 0x1F80u;  /* all exceptions masked */
constexpr unsigned mxcsr_flags = 0x003Fu;  /* sticky exception flags */
inline void hold_transform_traps(fp_state *saved)
{
  *saved = _mm_getcsr();
  _mm_setcsr((*saved | mxcsr_masks) & ~mxcsr_flags);
}
inline void release_transform_traps(const fp_state *saved)
{
  _mm_setcsr(*saved);
}
#else
typedef fenv_t fp_state;
inline void hold_transform_traps(fp_state *saved)
{
  hold_fp_traps(saved);
}
inline void release_transform_traps(const fp_state *saved)
{
  release_fp_traps(saved);
}
#endif

} /* namespace morv */

#endif /* MORV_FPE_H */
