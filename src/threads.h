/*
 * threads.h --
 *
 * FFTW's thread support: the package's pool of workers, on which FFTW's
 * parallel loops and the package's own copies run.
 */

#ifndef MORV_THREADS_H
#define MORV_THREADS_H

#include <cstddef>

/* 1 when the package runs FFTW on several threads, else 0. */
int threads_available();

/* The largest thread count an operator accepts, in both builds: four
   times the processors online, at least 64 and at most 4096.  More only
   piles up threads that wait for a core, each with a stack of its own. */
int threads_limit();

/* Around each call of FFTW's planner: make the next plans for NTHREADS
   threads, then give the planner back its default of one thread.  FFTW's
   thread support is set up when the library is loaded, and every
   parallel loop of FFTW, planning and execution alike, runs on the
   package's pool.  Neither raises an interpreter error. */
void threads_plan_begin(int nthreads);
void threads_plan_end();

/* Before planning or executing with NTHREADS threads, on the
   interpreter's thread: starts the pool's workers that are missing, up
   to NTHREADS - 1 (NTHREADS above threads_limit counts as the limit).
   Returns 1 when they are all there (always with one thread, and in the
   build without threads), 0 when a thread could not be started; every
   worker is then stopped and joined before it returns, so that the
   memory of their stacks is given back.  Raises no interpreter error;
   the caller raises "failed to start threads for FFTW" on 0, before it
   changes anything a name can see. */
int threads_ready(int nthreads);

/* Workers idle this long exit, so that the threads of a burst of calls
   are not kept for the life of the process; the next loop that needs
   them starts them again (docs/threads.md says at what cost). */
const int threads_idle_seconds = 2;

/* A loop over the items 0 to N - 1, split into consecutive slices, for
   the copies and conversions around a transform: BODY(first, last, ctx)
   handles items first to last - 1.  With NTHREADS above one and at
   least threads_split_min_bytes to write (BYTES), the slices, one per
   thread, at most 64, run on the package's pool, whose workers mask
   every floating-point exception; otherwise one call on the calling
   thread does it all (docs/threads.md: below 16 MB a split copy is no
   faster).  Raises no interpreter error. */
const size_t threads_split_min_bytes = 16u << 20;
typedef void threads_split_body(long first, long last, void *ctx);
void threads_split(int nthreads, long n, size_t bytes,
                   threads_split_body *body, void *ctx);

/* The parallel loop handed to FFTW: runs work(jobdata + j*elsize) for j
   from 0 to njobs - 1, on the pool's workers and the calling thread, and
   returns when all are done.  A worker that cannot be started leaves its
   jobs to the threads there are: the loop never waits for a thread that
   does not exist. */
void threads_parallel_loop(void *(*work)(char *), char *jobdata,
                           size_t elsize, int njobs, void *data);

#endif /* MORV_THREADS_H */
