// Streamed stores: the same values as a plain loop, bit for bit, for
// every alignment of the destination, odd and even counts, both element
// widths, and nothing written outside the destination.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "stream.h"

namespace {

const double kGuard = -12345.0;

struct Case {
  long offset;  // doubles from a 16-byte boundary: 0 aligned, 1 not
  long count;
  double scale;
};

const Case kCases[] = {
  {0, 0, 1.0},  {1, 0, 1.0},  {0, 1, 1.0},  {1, 1, -1.0}, {0, 2, 0.5},
  {1, 2, -1.0}, {0, 3, -1.0}, {1, 3, 2.0},  {0, 16, 1.0}, {1, 17, -1.0},
  {0, 33, 0.25}, {1, 64, 1.0},
};

// A destination with guards around it, starting OFFSET doubles past a
// 16-byte boundary.
struct Buffer {
  std::vector<double> store;
  double *data;
  long count;
  Buffer(long offset, long n) : store(n + 8, kGuard), count(n)
  {
    double *p = store.data() + 2;
    while ((reinterpret_cast<uintptr_t>(p) & 15) != 0) ++p;
    data = p + offset;
  }
  void expect_guards() const
  {
    for (const double *p = store.data(); p < data; ++p) EXPECT_EQ(*p, kGuard);
    for (const double *p = data + count; p < store.data() + store.size(); ++p) {
      EXPECT_EQ(*p, kGuard);
    }
  }
};

std::vector<double> source(long n)
{
  std::vector<double> x(n);
  for (long k = 0; k < n; ++k) x[k] = 0.5 + k*(k % 3 == 0 ? -1.25 : 0.75);
  return x;
}

TEST(Stream, ScaleMatchesLoop)
{
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count "
                 << c.count << " scale " << c.scale);
    std::vector<double> x = source(c.count);
    Buffer b(c.offset, c.count);
    morv::stream_scale(b.data, x.data(), c.count, c.scale);
    morv::stream_done();
    for (long k = 0; k < c.count; ++k) EXPECT_EQ(b.data[k], x[k]*c.scale);
    b.expect_guards();
  }
}

TEST(Stream, AlternateMatchesLoop)
{
  for (long words = 1; words <= 2; ++words) {
    for (const Case &c : kCases) {
      SCOPED_TRACE(testing::Message() << "words " << words << " offset "
                   << c.offset << " count " << c.count);
      std::vector<double> x = source(words*c.count);
      Buffer b(c.offset, words*c.count);
      morv::stream_alternate(b.data, x.data(), c.count, c.scale, words);
      morv::stream_done();
      for (long m = 0; m < c.count; ++m) {
        double f = (m % 2) ? -c.scale : c.scale;
        for (long w = 0; w < words; ++w) {
          EXPECT_EQ(b.data[words*m + w], x[words*m + w]*f) << "element " << m;
        }
      }
      b.expect_guards();
    }
  }
}

TEST(Stream, ScaleOneCopiesBits)
{
  // A copy at scale 1 multiplies nothing: a signalling NaN stays one
  // (a multiplication would quiet it, or trap under Yorick).
  const uint64_t snan = 0x7ff4000000000001ULL;
  std::vector<double> x(5);
  for (double &v : x) std::memcpy(&v, &snan, sizeof v);
  for (long offset = 0; offset <= 1; ++offset) {
    Buffer b(offset, 5);
    morv::stream_scale(b.data, x.data(), 5, 1.0);
    morv::stream_done();
    for (long k = 0; k < 5; ++k) {
      uint64_t u;
      std::memcpy(&u, &b.data[k], sizeof u);
      EXPECT_EQ(u, snan);
    }
  }
}

TEST(Stream, ThresholdIsSet)
{
  EXPECT_GE(morv::stream_threshold(), static_cast<size_t>(1) << 16);
}

}  // namespace
