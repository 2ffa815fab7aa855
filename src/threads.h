/*
 * threads.h --
 *
 * FFTW's thread support, present when the package is built with
 * MORV_THREADS.  Without it the functions do nothing and every operator
 * runs on one thread.
 */

#ifndef MORV_THREADS_H
#define MORV_THREADS_H

#include <cfenv>
#include <csignal>

/* 1 when the package runs FFTW on several threads, else 0. */
int threads_available();

/* The largest thread count an operator accepts, in both builds: four
   times the processors online, at least 64. */
int threads_limit();

/* Around each call of FFTW's planner: make the next plans for NTHREADS
   threads, then give the planner back its default of one thread.  FFTW's
   thread support is set up when the library is loaded.  Neither raises
   an interpreter error. */
void threads_plan_begin(int nthreads);
void threads_plan_end();

/* Around each execution of a plan, on the interpreter's thread with the
   transform traps held; ELEMENTS is the transform's element count.  A
   plan made for several threads runs its loops on FFTW's own thread pool
   from threads_fftw_pool_min elements on, where that pool is faster than
   the package's, and on the package's below, where the package's workers,
   which spin a while before they sleep, start a loop sooner.  Around a
   run on FFTW's pool every signal stays blocked on the calling thread,
   so that no handler of the interpreter runs and no interrupt can leave
   a loop running, and every floating-point exception is masked (x87
   included), so that FFTW's workers, created inside an execution,
   inherit both for good.  Planning keeps the package's pool, whose loops
   block signals one at a time, so that a long planning stays
   interruptible between them.  Neither function raises an interpreter
   error. */
const long threads_fftw_pool_min = 131072;
struct threads_execution {
  int active;
  sigset_t saved;
  fenv_t env;
};
void threads_execute_begin(int nthreads, long elements, threads_execution *e);
void threads_execute_end(threads_execution *e);

/* A loop over the items 0 to N - 1, split into consecutive slices, for
   the copies and conversions around a transform: BODY(first, last, ctx)
   handles items first to last - 1.  With NTHREADS above one and at
   least threads_split_min_bytes to write (BYTES), the slices, one per
   thread, at most 64, run on the package's pool, whose workers mask
   every floating-point exception; otherwise one call on the calling
   thread does it all.  A copy of 4 MB split over 4 threads was measured
   slower than on one, one of 16 MB about twice as fast.  Raises no
   interpreter error. */
const size_t threads_split_min_bytes = 16u << 20;
typedef void threads_split_body(long first, long last, void *ctx);
void threads_split(int nthreads, long n, size_t bytes,
                   threads_split_body *body, void *ctx);

#ifdef MORV_THREADS
#include <cstddef>
/* The parallel loop handed to FFTW: runs work(jobdata + j*elsize) for j
   from 0 to njobs - 1, on the pool's workers and the calling thread, and
   returns when all are done. */
void threads_parallel_loop(void *(*work)(char *), char *jobdata,
                           size_t elsize, int njobs, void *data);
#endif

#endif /* MORV_THREADS_H */
