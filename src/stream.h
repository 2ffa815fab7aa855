/*
 * stream.h --
 *
 * Copies that write past the caches, for copy-outs into arrays larger
 * than the last-level cache: an ordinary store first reads the line it
 * writes, and the result would only evict what FFTW works on; stores
 * that go straight to memory save both, as the C library's memcpy does
 * for large blocks.  A copy-out made of many short pieces (the rows of
 * a centred or windowed copy) calls these instead of memcpy, which
 * treats each piece as a small block.  Fills, which FFTW reads next,
 * keep ordinary stores.
 */

#ifndef MORV_STREAM_H
#define MORV_STREAM_H

#include <cstddef>
#include <cstring>

namespace morv {

/* Bytes from which a destination is written past the caches: three
   quarters of the last-level cache, the C library's own rule. */
size_t stream_threshold();

/* DST[k] = SRC[k]*S for COUNT doubles. */
void stream_scale(double *dst, const double *src, long count, double s);
/* DST = SRC times S, -S, S, ... by element of WORDS doubles (1 or 2). */
void stream_alternate(double *dst, const double *src, long count, double s,
                      long words);
/* Makes the streamed stores visible to the other threads (FFTW's). */
void stream_done();

/* COUNT doubles from SRC to DST, streamed when STREAM is set. */
inline void copy_row(double *dst, const double *src, long count, int stream)
{
  if (stream) stream_scale(dst, src, count, 1.0);
  else if (count > 0) std::memcpy(dst, src, 8*static_cast<size_t>(count));
}

} /* namespace morv */

#endif /* MORV_STREAM_H */
