/*
 * kernels.h --
 *
 * Typed loops that copy an array of any numeric Yorick type into double
 * precision storage for FFTW, multiplying by a scale factor on the way.
 * One template per destination layout; the named kernels are its
 * instances and the tables select them by Yorick type identifier.
 *
 * Yorick's char is unsigned, so char elements read as 0 to 255, which is
 * also what the interpreter's own conversions give.
 */

#ifndef MORV_KERNELS_H
#define MORV_KERNELS_H

#include <cstddef>
#include <cstring>

/* Loops over long rows get an AVX2 version too, chosen when the library
   loads on processors that have it: the package is built for the
   baseline x86-64, whose SSE2 loops lose to the C library's own vector
   copies on long rows. */
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define MORV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORV_VECTOR_CLONES
#endif

namespace morv {

/* Conversion into contiguous doubles or complex pairs. */
typedef void scale_kernel(double *dst, const void *src, long count,
                          double scale);
/* Conversion into rows of n doubles, each followed by one zero (odd n) or
   two zeros (even n), the padded layout of an in-place r2c transform. */
typedef void zpad_kernel(double *dst, const void *src, long n, long total,
                         double scale);

template <typename T>
void scale_to_d(double *dst, const void *src, long count, double scale)
{
  double *__restrict d = dst;
  const T *__restrict x = static_cast<const T *>(src);
  if (scale == 1.0) {
    for (long k = 0; k < count; ++k) d[k] = static_cast<double>(x[k]);
  } else {
    for (long k = 0; k < count; ++k) d[k] = static_cast<double>(x[k])*scale;
  }
}

/* Real source: the imaginary part is stored as +0.0, never scaled. */
template <typename T>
void scale_to_z(double *dst, const void *src, long count, double scale)
{
  double *__restrict d = dst;
  const T *__restrict x = static_cast<const T *>(src);
  if (scale == 1.0) {
    for (long k = 0; k < count; ++k) {
      d[2*k] = static_cast<double>(x[k]);
      d[2*k + 1] = 0.0;
    }
  } else {
    for (long k = 0; k < count; ++k) {
      d[2*k] = static_cast<double>(x[k])*scale;
      d[2*k + 1] = 0.0;
    }
  }
}

/* Complex source: a bit-exact block copy at scale 1, else both parts
   are multiplied. */
inline void scale_z_to_z(double *dst, const void *src, long count,
                         double scale)
{
  if (scale == 1.0) {
    if (count > 0) std::memcpy(dst, src, 16*static_cast<size_t>(count));
    return;
  }
  double *__restrict d = dst;
  const double *__restrict x = static_cast<const double *>(src);
  for (long k = 0; k < 2*count; ++k) d[k] = x[k]*scale;
}

template <typename T, bool SCALED, int PAD>
inline void zpad_rows(double *__restrict d, const T *__restrict x,
                      long n, long rows, double scale)
{
  for (long r = 0; r < rows; ++r) {
    for (long j = 0; j < n; ++j) {
      d[j] = SCALED ? static_cast<double>(x[j])*scale
                    : static_cast<double>(x[j]);
    }
    d[n] = 0.0;
    if (PAD == 2) d[n + 1] = 0.0;
    d += n + PAD;
    x += n;
  }
}

template <typename T>
void zpad_r2h_t(double *dst, const void *src, long n, long total,
                double scale)
{
  const T *x = static_cast<const T *>(src);
  long rows = total/n;
  bool odd = (n & 1) != 0;
  if (scale == 1.0) {
    if (odd) zpad_rows<T, false, 1>(dst, x, n, rows, scale);
    else     zpad_rows<T, false, 2>(dst, x, n, rows, scale);
  } else {
    if (odd) zpad_rows<T, true, 1>(dst, x, n, rows, scale);
    else     zpad_rows<T, true, 2>(dst, x, n, rows, scale);
  }
}

constexpr scale_kernel *scale_c_to_d = &scale_to_d<unsigned char>;
constexpr scale_kernel *scale_s_to_d = &scale_to_d<short>;
constexpr scale_kernel *scale_i_to_d = &scale_to_d<int>;
constexpr scale_kernel *scale_l_to_d = &scale_to_d<long>;
constexpr scale_kernel *scale_f_to_d = &scale_to_d<float>;
constexpr scale_kernel *scale_d_to_d = &scale_to_d<double>;

constexpr scale_kernel *scale_c_to_z = &scale_to_z<unsigned char>;
constexpr scale_kernel *scale_s_to_z = &scale_to_z<short>;
constexpr scale_kernel *scale_i_to_z = &scale_to_z<int>;
constexpr scale_kernel *scale_l_to_z = &scale_to_z<long>;
constexpr scale_kernel *scale_f_to_z = &scale_to_z<float>;
constexpr scale_kernel *scale_d_to_z = &scale_to_z<double>;

constexpr zpad_kernel *zpad_r2h_c = &zpad_r2h_t<unsigned char>;
constexpr zpad_kernel *zpad_r2h_s = &zpad_r2h_t<short>;
constexpr zpad_kernel *zpad_r2h_i = &zpad_r2h_t<int>;
constexpr zpad_kernel *zpad_r2h_l = &zpad_r2h_t<long>;
constexpr zpad_kernel *zpad_r2h_f = &zpad_r2h_t<float>;
constexpr zpad_kernel *zpad_r2h_d = &zpad_r2h_t<double>;

/* Tables indexed by Yorick type identifier (0 char ... 6 complex).
   Complex input never goes to real storage, so two tables stop at 5. */
inline constexpr size_t type_bytes[7] = {
  sizeof(char), sizeof(short), sizeof(int), sizeof(long),
  sizeof(float), sizeof(double), 2*sizeof(double)};
inline constexpr scale_kernel *const scale_x_to_d[6] = {
  scale_c_to_d, scale_s_to_d, scale_i_to_d,
  scale_l_to_d, scale_f_to_d, scale_d_to_d};
inline constexpr scale_kernel *const scale_x_to_z[7] = {
  scale_c_to_z, scale_s_to_z, scale_i_to_z,
  scale_l_to_z, scale_f_to_z, scale_d_to_z, scale_z_to_z};
inline constexpr zpad_kernel *const zpad_r2h[6] = {
  zpad_r2h_c, zpad_r2h_s, zpad_r2h_i,
  zpad_r2h_l, zpad_r2h_f, zpad_r2h_d};

} /* namespace morv */

#endif /* MORV_KERNELS_H */
