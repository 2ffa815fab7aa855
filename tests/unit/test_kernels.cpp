// Conversion kernels, reached through the three tables by Yorick type
// identifier as the evaluation reaches them.  Every check compares bit
// patterns, so that a -0.0 where +0.0 belongs, or a changed NaN payload,
// counts as a difference.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels.h"

namespace {

uint64_t bits_of(double x)
{
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double from_bits(uint64_t u)
{
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

const uint64_t kPlusZero = 0;
// Fills the destination before each call; no kernel ever stores it.
const uint64_t kGuard = 0x7ff4dead0000beefULL;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> guarded(size_t n)
{
  return std::vector<double>(n, from_bits(kGuard));
}

// Same value: identical bits, or NaN for NaN when any NaN will do.
::testing::AssertionResult same_value(double got, double want)
{
  if (std::isnan(want) ? std::isnan(got) : bits_of(got) == bits_of(want)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
    << "got " << got << " (bits " << std::hex << bits_of(got) << "), want "
    << want << " (bits " << bits_of(want) << ")";
}

::testing::AssertionResult is_plus_zero(double x)
{
  if (bits_of(x) == kPlusZero) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
    << "got " << x << " (bits " << std::hex << bits_of(x) << "), want +0.0";
}

::testing::AssertionResult is_guard(double x)
{
  if (bits_of(x) == kGuard) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "guard overwritten with " << x;
}

// Source samples of each real type, with the doubles they must become.
// Yorick's char is unsigned: the bytes 0x80 and 0xFF read as 128 and 255.
template <typename T> struct Samples;

template <> struct Samples<unsigned char> {
  static constexpr int id = 0;
  static std::vector<unsigned char> values() {
    return {0x00, 0x03, 0x01, 0x7F, 0x80, 0xFF};
  }
  static std::vector<double> exact() {
    return {0.0, 3.0, 1.0, 127.0, 128.0, 255.0};
  }
};

template <> struct Samples<short> {
  static constexpr int id = 1;
  static std::vector<short> values() {
    return {0, 3, -1, -3, SHRT_MAX, SHRT_MIN};
  }
  static std::vector<double> exact() {
    return {0.0, 3.0, -1.0, -3.0, 32767.0, -32768.0};
  }
};

template <> struct Samples<int> {
  static constexpr int id = 2;
  static std::vector<int> values() {
    return {0, 3, -70000, -1, INT_MAX, INT_MIN};
  }
  static std::vector<double> exact() {
    return {0.0, 3.0, -70000.0, -1.0, 2147483647.0, -2147483648.0};
  }
};

template <> struct Samples<long> {
  static constexpr int id = 3;
  static std::vector<long> values() {
    const long two53 = 1L << 53;
    return {0, 3, -1, two53 + 1, -(two53 + 1), two53 + 3, LONG_MAX, LONG_MIN};
  }
  // 2^53+1 and 2^53+3 lie half-way between doubles: ties go to even.
  static std::vector<double> exact() {
    return {0.0, 3.0, -1.0, 0x1p53, -0x1p53, 0x1p53 + 4.0, 0x1p63, -0x1p63};
  }
};

template <> struct Samples<float> {
  static constexpr int id = 4;
  static std::vector<float> values() {
    return {0.1f, 3.0f, -0.0f, 0x1p-149f, FLT_MAX,
            -std::numeric_limits<float>::infinity()};
  }
  static std::vector<double> exact() {
    return {0x1.99999ap-4, 3.0, -0.0, 0x1p-149, 0x1.fffffep+127, -kInf};
  }
};

template <> struct Samples<double> {
  static constexpr int id = 5;
  static std::vector<double> values() {
    return {0.1, 3.0, -0.0, 0x1p-1074, DBL_MAX, kInf,
            from_bits(0x7ff8000000000123ULL), from_bits(0x7ff0000000000001ULL)};
  }
  // At scale 1.0 doubles are copied as they are, NaN payloads included.
  static std::vector<double> exact() { return values(); }
};

template <typename T>
class RealKernels : public ::testing::Test {
protected:
  static constexpr int id = Samples<T>::id;
  std::vector<T> src = Samples<T>::values();
  std::vector<double> exact = Samples<T>::exact();
  size_t n = src.size();

  // scale_x_to_d: n doubles then untouched guards.
  std::vector<double> to_d(double scale) {
    std::vector<double> dst = guarded(n + 2);
    morv::scale_x_to_d[id](dst.data(), src.data(), static_cast<long>(n),
                           scale);
    EXPECT_TRUE(is_guard(dst[n]));
    EXPECT_TRUE(is_guard(dst[n + 1]));
    dst.resize(n);
    return dst;
  }

  // scale_x_to_z: n complex values; the imaginary parts must be +0.0.
  std::vector<double> to_z(double scale) {
    std::vector<double> dst = guarded(2*n + 2);
    morv::scale_x_to_z[id](dst.data(), src.data(), static_cast<long>(n),
                           scale);
    std::vector<double> re(n);
    for (size_t k = 0; k < n; ++k) {
      re[k] = dst[2*k];
      EXPECT_TRUE(is_plus_zero(dst[2*k + 1])) << "imaginary part " << k;
    }
    EXPECT_TRUE(is_guard(dst[2*n]));
    EXPECT_TRUE(is_guard(dst[2*n + 1]));
    return re;
  }

  // zpad_r2h with the whole sample as one row: n values, then one zero
  // (odd n) or two (even n), all +0.0.
  std::vector<double> zpad(double scale) {
    size_t pad = (n % 2) ? 1 : 2;
    std::vector<double> dst = guarded(n + pad + 1);
    morv::zpad_r2h[id](dst.data(), src.data(), static_cast<long>(n),
                       static_cast<long>(n), scale);
    for (size_t j = n; j < n + pad; ++j) {
      EXPECT_TRUE(is_plus_zero(dst[j])) << "padding at " << j;
    }
    EXPECT_TRUE(is_guard(dst[n + pad]));
    dst.resize(n);
    return dst;
  }

  // Runs the three kernels of this type with SCALE and checks every value
  // against WANT(exact value).
  template <typename F>
  void check_all(double scale, F want) {
    std::vector<double> d = to_d(scale), z = to_z(scale), p = zpad(scale);
    for (size_t k = 0; k < n; ++k) {
      double w = want(exact[k]);
      EXPECT_TRUE(same_value(d[k], w)) << "to_d element " << k;
      EXPECT_TRUE(same_value(z[k], w)) << "to_z element " << k;
      EXPECT_TRUE(same_value(p[k], w)) << "zpad element " << k;
    }
  }
};

using RealTypes =
  ::testing::Types<unsigned char, short, int, long, float, double>;
TYPED_TEST_SUITE(RealKernels, RealTypes);

// Scale exactly 1.0: every value as the type converts it, bit for bit.
TYPED_TEST(RealKernels, ScaleOneConvertsExactly)
{
  this->check_all(1.0, [](double e) { return e; });
  // The bits must survive unchanged, not only compare equal.
  std::vector<double> d = this->to_d(1.0);
  for (size_t k = 0; k < this->n; ++k) {
    EXPECT_EQ(bits_of(d[k]), bits_of(this->exact[k])) << "element " << k;
  }
}

// Any other scale multiplies once; negative scales too, without touching
// the stored zeros.
TYPED_TEST(RealKernels, OtherScalesMultiply)
{
  for (double s : {0.25, -2.0, 0x1p-60}) {
    SCOPED_TRACE(s);
    this->check_all(s, [s](double e) { return e*s; });
  }
}

// A scale one unit in the last place away from 1.0 is not 1.0.
TYPED_TEST(RealKernels, ScaleNextToOneMultiplies)
{
  const double up = std::nextafter(1.0, 2.0);
  const double down = std::nextafter(1.0, 0.0);
  this->check_all(up, [up](double e) { return e*up; });
  this->check_all(down, [down](double e) { return e*down; });
  // The 3 in every sample must actually move.
  std::vector<double> d = this->to_d(up);
  EXPECT_NE(d[1], 3.0);
}

// NaN and infinite scales reach every value but never the stored zeros.
TYPED_TEST(RealKernels, NonFiniteScales)
{
  this->check_all(kNaN, [](double) { return kNaN; });
  this->check_all(kInf, [](double e) { return e*kInf; });
  this->check_all(-kInf, [](double e) { return e*-kInf; });
}

TYPED_TEST(RealKernels, CountZeroWritesNothing)
{
  for (double s : {1.0, 0.5}) {
    std::vector<double> dst = guarded(4);
    morv::scale_x_to_d[TestFixture::id](dst.data(), this->src.data(), 0, s);
    morv::scale_x_to_z[TestFixture::id](dst.data(), this->src.data(), 0, s);
    // No whole row: nothing read, nothing written.
    morv::zpad_r2h[TestFixture::id](dst.data(), this->src.data(), 3, 0, s);
    morv::zpad_r2h[TestFixture::id](dst.data(), this->src.data(), 3, 2, s);
    for (double x : dst) EXPECT_TRUE(is_guard(x));
  }
}

// Zero-filled rows: source values 1, 2, 3, ... in rows of n; each row
// padded to 2*(n/2 + 1) doubles.  Written out by hand.
struct ZpadCase {
  long n, total;
  double scale;
  std::vector<double> want;
};

const std::vector<ZpadCase> kZpadCases = {
  {1, 3, 1.0, {1, 0, 2, 0, 3, 0}},
  {3, 6, 1.0, {1, 2, 3, 0, 4, 5, 6, 0}},
  {4, 8, 1.0, {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0}},
  {5, 10, 2.0, {2, 4, 6, 8, 10, 0, 12, 14, 16, 18, 20, 0}},
  {2, 4, 0.5, {0.5, 1, 0, 0, 1.5, 2, 0, 0}},
  {3, 3, -1.0, {-1, -2, -3, 0}},
  {6, 6, -0.25, {-0.25, -0.5, -0.75, -1, -1.25, -1.5, 0, 0}},
  {2, 2, kNaN, {kNaN, kNaN, 0, 0}},
  // Only whole rows are read.
  {3, 7, 1.0, {1, 2, 3, 0, 4, 5, 6, 0}},
};

TYPED_TEST(RealKernels, ZeroFilledRows)
{
  for (const ZpadCase &c : kZpadCases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " total=" << c.total
                 << " scale=" << c.scale);
    std::vector<TypeParam> src(c.total);
    for (long k = 0; k < c.total; ++k) src[k] = static_cast<TypeParam>(k + 1);
    std::vector<double> dst = guarded(c.want.size() + 3);
    morv::zpad_r2h[TestFixture::id](dst.data(), src.data(), c.n, c.total,
                                    c.scale);
    const long stride = (c.n % 2) ? c.n + 1 : c.n + 2;
    for (size_t j = 0; j < c.want.size(); ++j) {
      if (static_cast<long>(j) % stride >= c.n) {
        EXPECT_TRUE(is_plus_zero(dst[j])) << "padding at " << j;
      } else {
        EXPECT_TRUE(same_value(dst[j], c.want[j])) << "value at " << j;
      }
    }
    for (size_t j = c.want.size(); j < dst.size(); ++j) {
      EXPECT_TRUE(is_guard(dst[j])) << "beyond the end at " << j;
    }
  }
}

// The example of the documentation: an int 3 scaled by 0.25 is 0.75.
TEST(Kernels, IntThreeTimesQuarter)
{
  const int three = 3;
  double d = 0.0, z[2] = {1.0, 1.0}, p[2] = {1.0, 1.0};
  morv::scale_x_to_d[2](&d, &three, 1, 0.25);
  morv::scale_x_to_z[2](z, &three, 1, 0.25);
  morv::zpad_r2h[2](p, &three, 1, 1, 0.25);
  EXPECT_EQ(d, 0.75);
  EXPECT_EQ(z[0], 0.75);
  EXPECT_TRUE(is_plus_zero(z[1]));
  EXPECT_EQ(p[0], 0.75);
  EXPECT_TRUE(is_plus_zero(p[1]));
}

// Complex to complex, position 6 of scale_x_to_z.
const std::vector<uint64_t> kComplexBits = {
  bits_of(2.0), bits_of(-4.0),
  bits_of(-0.0), bits_of(0.0),
  0x7ff8000000000123ULL, 0xfff8000000000042ULL,  // quiet NaNs, payloads
  0x7ff0000000000001ULL, 0x0000000000000001ULL,  // signalling NaN, denormal
  bits_of(kInf), bits_of(-kInf),
  bits_of(0.1), bits_of(-DBL_MAX),
};

std::vector<double> complex_source()
{
  std::vector<double> src;
  for (uint64_t u : kComplexBits) src.push_back(from_bits(u));
  return src;
}

TEST(ComplexKernel, ScaleOneCopiesEveryBit)
{
  std::vector<double> src = complex_source();
  const long count = static_cast<long>(src.size()/2);
  std::vector<double> dst = guarded(src.size() + 2);
  morv::scale_x_to_z[6](dst.data(), src.data(), count, 1.0);
  for (size_t k = 0; k < src.size(); ++k) {
    EXPECT_EQ(bits_of(dst[k]), kComplexBits[k]) << "double " << k;
  }
  EXPECT_TRUE(is_guard(dst[src.size()]));
  EXPECT_TRUE(is_guard(dst[src.size() + 1]));
}

TEST(ComplexKernel, OtherScalesMultiplyBothParts)
{
  std::vector<double> src = complex_source();
  const long count = static_cast<long>(src.size()/2);
  for (double s : {0.5, -3.0, std::nextafter(1.0, 2.0), kNaN, kInf}) {
    SCOPED_TRACE(s);
    std::vector<double> dst = guarded(src.size() + 2);
    morv::scale_x_to_z[6](dst.data(), src.data(), count, s);
    for (size_t k = 0; k < src.size(); ++k) {
      EXPECT_TRUE(same_value(dst[k], src[k]*s)) << "double " << k;
    }
    EXPECT_TRUE(is_guard(dst[src.size()]));
    EXPECT_TRUE(is_guard(dst[src.size() + 1]));
  }
}

TEST(ComplexKernel, HalfOfTwoMinusFour)
{
  const double src[2] = {2.0, -4.0};
  double dst[2] = {0.0, 0.0};
  morv::scale_x_to_z[6](dst, src, 1, 0.5);
  EXPECT_EQ(dst[0], 1.0);
  EXPECT_EQ(dst[1], -2.0);
}

TEST(ComplexKernel, CountZeroWritesNothing)
{
  std::vector<double> src = complex_source();
  for (double s : {1.0, 0.5}) {
    std::vector<double> dst = guarded(4);
    morv::scale_x_to_z[6](dst.data(), src.data(), 0, s);
    for (double x : dst) EXPECT_TRUE(is_guard(x));
  }
}

}  // namespace
