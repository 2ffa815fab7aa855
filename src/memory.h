/*
 * memory.h --
 *
 * What FFTW may allocate, and whether it can be had.  FFTW's internal
 * allocator does not return on failure: it aborts the whole process.
 * So the planner, a large transform and a wisdom import run only when
 * the memory they may take at their peak can be had: the probe maps that
 * much address space, without touching it, and gives it back at once.
 * Shared by the package and its MPI library.
 *
 * The peaks were measured on FFTW 3.3.10, every allocation counted, for
 * complex, real-to-complex and complex-to-real plans of ranks 1 to 3 and
 * lengths from 1024 to 2^26.  With W the bytes of the arrays FFTW plans
 * on: estimating and measuring take at most 1.3 W plus 1 MB when every
 * length has only prime factors up to 64, patient and exhaustive
 * planning at most 1.9 W plus 15 MB; a length L with a larger prime
 * factor (Rader's and Bluestein's algorithms) adds up to 80 bytes per
 * element of L.  A transform takes at most 1 MB of buffers for smooth
 * lengths, again plus up to 80 bytes per element of a length with a
 * large prime factor.  The bounds below keep a margin over these.
 */

#ifndef MORV_MEMORY_H
#define MORV_MEMORY_H

#include <cstddef>

namespace morv {

/* 1 when BYTES of address space can be had now (0 or less: always).
   The mapping is made inside the transform bracket, so that an
   interrupt can never leave it behind. */
int can_map(double bytes);

/* Sum of the lengths of dimension list DIMS (rank first) that have a
   prime factor above 64. */
double rough_lengths(const long *dims);

/* The most FFTW's planner may take for arrays of W bytes at rigour
   PLANNING (0 to 3), ROUGH as rough_lengths gives it. */
double planner_need(double w, int planning, double rough);

/* The most FFTW may allocate while it transforms arrays of W bytes. */
double transform_need(double w, double rough);

/* Asks for transparent huge pages over a new array of BYTES at DATA, from
   4 MiB on, where the kernel offers them on request: the C library maps
   every block of 32 MiB and more afresh, and faulting in a large result
   page by page can cost as much as its transform (docs/performance.md). */
void advise_huge_pages(void *data, size_t bytes);

} /* namespace morv */

#endif /* MORV_MEMORY_H */
