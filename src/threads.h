/*
 * threads.h --
 *
 * FFTW's thread support, present when the package is built with
 * MORV_THREADS.  Without it the functions do nothing and every operator
 * runs on one thread.
 */

#ifndef MORV_THREADS_H
#define MORV_THREADS_H

/* 1 when the package runs FFTW on several threads, else 0. */
int threads_available();

/* Around each call of FFTW's planner: make the next plans for NTHREADS
   threads, then give the planner back its default of one thread.  FFTW's
   thread support is set up when the library is loaded.  Neither raises
   an interpreter error. */
void threads_plan_begin(int nthreads);
void threads_plan_end();

#ifdef MORV_THREADS
#include <cstddef>
/* The parallel loop handed to FFTW: runs work(jobdata + j*elsize) for j
   from 0 to njobs - 1, on the pool's workers and the calling thread, and
   returns when all are done. */
void threads_parallel_loop(void *(*work)(char *), char *jobdata,
                           size_t elsize, int njobs, void *data);
#endif

#endif /* MORV_THREADS_H */
