/*
 * hold.h --
 *
 * What a call holds while FFTW runs: the floating-point traps, and the
 * interpreter's interrupt alarm.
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

#ifndef MORV_HOLD_H
#define MORV_HOLD_H

#include <cfenv>
#include <csignal>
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

/* A keyboard interrupt only sets a flag, which the interpreter reads
   between instructions, and arms a one-second alarm whose handler
   long-jumps out of whatever compiled code still runs.  A call that
   writes into storage the caller can see blocks that alarm from the
   first such write until the call is complete (result stored, evaluation
   counted), so that an interrupt lands before or after the call, never
   in the middle.  Nothing between hold and release may raise an
   interpreter error.  Two system calls: taken only where the transform
   is long enough for them not to count. */
struct interrupt_hold {
  int active;
  sigset_t saved;
};

inline void hold_interrupts(interrupt_hold *h)
{
  if (h->active) return;
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &h->saved);
  h->active = 1;
}

/* A pending alarm is delivered here, once the call is complete. */
inline void release_interrupts(interrupt_hold *h)
{
  if (!h->active) return;
  h->active = 0;
  pthread_sigmask(SIG_SETMASK, &h->saved, nullptr);
}

} /* namespace morv */

#endif /* MORV_HOLD_H */
