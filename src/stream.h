/*
 * stream.h --
 *
 * Copies that write past the caches.  A pass that fills an array larger
 * than the last-level cache only evicts what it wrote before FFTW reads
 * it back, and an ordinary store first reads the line it writes; stores
 * that go straight to memory save that read, as the C library's memcpy
 * does for large blocks.  A pass made of many short pieces (the rows of
 * a centred or windowed copy) calls these instead of memcpy, which
 * treats each piece as a small block.
 */

#ifndef MORV_STREAM_H
#define MORV_STREAM_H

#include <cstddef>

namespace morv {

/* Bytes from which a destination is written past the caches: three
   quarters of the last-level cache, the C library's own rule. */
size_t stream_threshold();

/* DST[k] = SRC[k]*S for COUNT doubles. */
void stream_scale(double *dst, const double *src, long count, double s);
/* DST = SRC times S, -S, S, ... by element of WORDS doubles (1 or 2). */
void stream_alternate(double *dst, const double *src, long count, double s,
                      long words);
/* COUNT doubles cleared. */
void stream_zero(double *dst, long count);
/* Makes the streamed stores visible to the other threads (FFTW's). */
void stream_done();

} /* namespace morv */

#endif /* MORV_STREAM_H */
