/*
 * guard.h --
 *
 * Every protection against the host's long jumps, in one place.
 *
 * Yorick leaves compiled code by a long jump in two cases: a trapped
 * floating-point exception (it unmasks invalid, overflow and division by
 * zero; SIGFPE then jumps to the interpreter), and a keyboard interrupt,
 * which sets a flag and arms a one-second alarm whose handler jumps out
 * of whatever still runs.  FFTW must never be left half-way: its planner
 * keeps bookkeeping, the C library's allocator that it calls keeps free
 * lists, and a transform may already have written into the caller's
 * array.  So FFTW runs inside one of two brackets:
 *
 * - planning (enter_planning .. leave_planning): every exception masked
 *   and every flag saved, x87 included (the planner may compute twiddle
 *   factors in long double); the alarm taken by a handler of the
 *   package's that passes it on to the interpreter only when the
 *   interrupted instruction lies in FFTW's own code, and otherwise sets
 *   it again a millisecond later.  A long planning thus stops at Ctrl-C
 *   within about a second, and never inside malloc.
 *
 * - transform (enter_transform .. leave_transform): the SSE exceptions
 *   masked (the kernels and FFTW's transforms compute in SSE on x86-64,
 *   where feholdexcept and fesetenv would cost more than a small
 *   transform; the whole environment elsewhere), and, when asked, the
 *   interrupt alarm blocked.  The alarm stays blocked after
 *   leave_transform until release_alarm, so that a call that writes into
 *   the caller's variable can store its result first: an interrupt lands
 *   before or after a call, never in its middle.  The same bracket
 *   guards the other calls that must not be cut off (wisdom files, the
 *   memory probe).
 *
 * Inf and NaN then propagate into the results, as in any FFT library.
 * Nothing between enter and leave may raise an interpreter error.  The
 * thread pool's masks live here too: its workers mask every exception
 * and start with every signal blocked, and a parallel loop holds the
 * asynchronous signals back on the interpreter's thread while it runs.
 */

#ifndef MORV_GUARD_H
#define MORV_GUARD_H

#include <cfenv>
#include <csignal>

namespace morv {

struct planning_guard {
  fenv_t env;
  int alarm_taken;     /* the package's alarm handler is installed */
  int was_planning;    /* the handler's planning mode before */
  struct sigaction saved;  /* the handler it replaced */
};

void enter_planning(planning_guard *g);
void leave_planning(planning_guard *g);
/* How many plannings an interrupt has left so far; a planning that sees
   the count change knows that it was abandoned. */
long planning_interrupts();

struct transform_guard {
#if defined(__x86_64__) && defined(__SSE2__)
  unsigned mxcsr;
#else
  fenv_t env;
#endif
  int alarm_held = 0;  /* SIGALRM blocked, until release_alarm */
  sigset_t saved_mask;
};

/* HOLD_ALARM: block the interrupt alarm too (two system calls, taken
   only where a transform is long enough for them not to count). */
void enter_transform(transform_guard *g, int hold_alarm);
void leave_transform(transform_guard *g);
/* A pending interrupt is delivered here; nothing when none is held. */
void release_alarm(transform_guard *g);

/* A hold for what is no transform but must not be left half-way by the
   interrupt (FFTW's wisdom store, a plan's text, a memory probe): the
   alarm blocked and floating-point exceptions masked, as in the
   transform bracket, until release_hold, where a held interrupt lands.
   The transform bracket itself is entered by the runners only. */
struct alarm_hold {
  transform_guard g;
};
inline void hold_alarm(alarm_hold *h)
{
  enter_transform(&h->g, 1);
}
inline void release_hold(alarm_hold *h)
{
  leave_transform(&h->g);
  release_alarm(&h->g);
}

/* Where threads that the package did not start may take signals (an MPI
   library's, under mpy), puts the package's alarm router in place of the
   interpreter's handler: an alarm that such a thread takes is passed on
   to the interpreter's thread, where it waits while that thread holds
   it.  The brackets above and the masks below call it themselves;
   nothing elsewhere. */
void guard_route_alarm();

/* The thread pool's masks.  A worker calls guard_worker_start first; a
   parallel loop blocks the asynchronous signals on the calling thread
   (all but those a faulting instruction raises) and gives them back; a
   thread about to create workers blocks every signal, which the workers
   inherit. */
void guard_worker_start();
void guard_block_async(sigset_t *saved);
void guard_block_all(sigset_t *saved);
void guard_restore_signals(const sigset_t *saved);

} /* namespace morv */

#endif /* MORV_GUARD_H */
