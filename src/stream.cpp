/*
 * stream.cpp --
 *
 * Non-temporal stores (stream.h), with SSE2 where the compiler has it
 * (every x86-64); elsewhere, ordinary loops.
 */

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORV_STREAM 1
#endif

namespace morv {

/* The last-level cache in bytes, as the kernel describes the first
   processor's caches (sysconf's figure can be the whole package's, on
   processors whose cores share several caches); 0 when unknown. */
static long last_level_cache()
{
  long best_level = 0, bytes = 0;
  for (int i = 0; i < 8; ++i) {
    char path[80];
    std::snprintf(path, sizeof path,
                  "/sys/devices/system/cpu/cpu0/cache/index%d/level", i);
    std::FILE *f = std::fopen(path, "r");
    // Indices are contiguous, so the first missing one ends the scan. A missing size file skips
    // only that entry.
    if (f == nullptr) break;
    long level = 0;
    int got = std::fscanf(f, "%ld", &level);
    std::fclose(f);
    std::snprintf(path, sizeof path,
                  "/sys/devices/system/cpu/cpu0/cache/index%d/size", i);
    f = std::fopen(path, "r");
    if (f == nullptr) continue;
    long size = 0;
    char unit = 0;
    int parts = std::fscanf(f, "%ld%c", &size, &unit);
    std::fclose(f);
    // Levels may tie, as level 1 data and instruction caches do; the later entry then wins. The
    // highest level seen decides, whatever the order of the entries.
    if (got != 1 || parts < 1 || level < best_level) continue;
    // A size of "32768K" becomes 32768 << 10 = 33554432 bytes; with no suffix the number is taken
    // as bytes.
    if (parts == 2 && (unit == 'K' || unit == 'k')) size <<= 10;
    else if (parts == 2 && unit == 'M') size <<= 20;
    best_level = level;
    bytes = size;
  }
  if (bytes > 0) return bytes;
#ifdef _SC_LEVEL3_CACHE_SIZE
  bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
#endif
  return bytes > 0 ? bytes : 0;
}

size_t stream_threshold()
{
  /* Read once. */
  static size_t threshold = 0;
  if (threshold == 0) {
    long llc = last_level_cache();
    if (llc <= 0) llc = 8L << 20;
    // Dividing first keeps the product in range: the 8 MiB fallback gives 2097152*3 = 6291456
    // bytes.
    threshold = static_cast<size_t>(llc)/4*3;
  }
  return threshold;
}

#ifdef MORV_STREAM

static inline int aligned16(const double *p)
{
  // _mm_stream_pd faults on an address that is not a multiple of 16.
  return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

void stream_scale(double *dst, const double *src, long count, double s)
{
  /* At scale 1 a copy of the bits, nothing multiplied. */
  long k = 0;
  if (s == 1.0) {
    // A double sits on a 16-byte boundary or 8 bytes past one, so a single ordinary store aligns
    // the rest. SRC may be aligned differently, hence the unaligned loads.
    if (count > 0 && !aligned16(dst)) {
      dst[0] = src[0];
      k = 1;
    }
    for (; k + 2 <= count; k += 2) _mm_stream_pd(dst + k, _mm_loadu_pd(src + k));
    if (k < count) dst[k] = src[k];
    return;
  }
  if (count > 0 && !aligned16(dst)) {
    dst[0] = src[0]*s;
    k = 1;
  }
  __m128d f = _mm_set1_pd(s);
  for (; k + 2 <= count; k += 2) {
    _mm_stream_pd(dst + k, _mm_mul_pd(_mm_loadu_pd(src + k), f));
  }
  if (k < count) dst[k] = src[k]*s;
}

void stream_alternate(double *dst, const double *src, long count, double s,
                      long words)
{
  if (words == 2) {
    // Each element is 16 bytes, so if the first is misaligned all are. Peeling one double would
    // make every vector straddle two elements of opposite sign.
    if (!aligned16(dst)) {
      for (long m = 0; m < count; ++m) {
        double f = (m & 1) ? -s : s;
        dst[2*m] = src[2*m]*f;
        dst[2*m + 1] = src[2*m + 1]*f;
      }
      return;
    }
    __m128d plus = _mm_set1_pd(s), minus = _mm_set1_pd(-s);
    long m = 0;
    for (; m + 2 <= count; m += 2) {
      _mm_stream_pd(dst + 2*m, _mm_mul_pd(_mm_loadu_pd(src + 2*m), plus));
      _mm_stream_pd(dst + 2*m + 2, _mm_mul_pd(_mm_loadu_pd(src + 2*m + 2), minus));
    }
    // The leftover m is even, so its factor is S: with COUNT 5 the loop stops at m = 4.
    if (m < count) {
      dst[2*m] = src[2*m]*s;
      dst[2*m + 1] = src[2*m + 1]*s;
    }
    return;
  }
  /* Single doubles: pairs (S, -S) once the destination is aligned. */
  long k = 0;
  if (count > 0 && !aligned16(dst)) {
    dst[0] = src[0]*s;
    k = 1;
  }
  // _mm_set_pd takes the high half first. After a peeled double the next index is 1, so the low
  // half must hold -S.
  __m128d f = (k == 0) ? _mm_set_pd(-s, s) : _mm_set_pd(s, -s);
  for (; k + 2 <= count; k += 2) {
    _mm_stream_pd(dst + k, _mm_mul_pd(_mm_loadu_pd(src + k), f));
  }
  for (; k < count; ++k) dst[k] = src[k]*((k & 1) ? -s : s);
}

void stream_done()
{
  // Streamed stores are weakly ordered. The fence orders only the calling thread's stores, so each
  // thread that streamed must call this before it reports its slice finished.
  _mm_sfence();
}

#else

void stream_scale(double *dst, const double *src, long count, double s)
{
  if (s == 1.0) {
    if (count > 0) std::memcpy(dst, src, 8*static_cast<size_t>(count));
    return;
  }
  for (long k = 0; k < count; ++k) dst[k] = src[k]*s;
}

void stream_alternate(double *dst, const double *src, long count, double s,
                      long words)
{
  for (long m = 0; m < count; ++m) {
    double f = (m & 1) ? -s : s;
    // The sign follows the element m, so both doubles of a pair share it.
    for (long w = 0; w < words; ++w) dst[words*m + w] = src[words*m + w]*f;
  }
}

void stream_done() {}

#endif

} /* namespace morv */
