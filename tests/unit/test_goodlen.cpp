// morv::good_length against two independent oracles: a walk upwards that
// factors each candidate, for small n, and the sorted list of every good
// length that fits in a long, for large n.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "goodlen.h"

namespace {

// Only factors 2, 3, 5, 7, and at most one factor 11 or 13.
bool is_good(long m)
{
  for (long p : {2L, 3L, 5L, 7L}) {
    while (m % p == 0) m /= p;
  }
  return m == 1 || m == 11 || m == 13;
}

long walk_up(long n)
{
  long m = n;
  while (!is_good(m)) ++m;
  return m;
}

// Every good length up to LONG_MAX, sorted: all products
// 2^i 3^j 5^k 7^m e with e in {1, 11, 13}, formed in 128 bits.
const std::vector<long> &all_good()
{
  static std::vector<long> list;
  if (!list.empty()) return list;
  typedef __int128 wide;
  const wide top = LONG_MAX;
  for (wide e : {1, 11, 13}) {
    for (wide a = e; a <= top; a *= 7) {
      for (wide b = a; b <= top; b *= 5) {
        for (wide c = b; c <= top; c *= 3) {
          for (wide d = c; d <= top; d *= 2) list.push_back(static_cast<long>(d));
        }
      }
    }
  }
  std::sort(list.begin(), list.end());
  return list;
}

// Checks good_length at the good length list[i] and just around it.
void check_around(const std::vector<long> &list, size_t i)
{
  long g = list[i];
  long prev = i > 0 ? list[i - 1] : 0;
  EXPECT_EQ(morv::good_length(g), g) << "n = " << g;
  if (g - prev > 1) {
    EXPECT_EQ(morv::good_length(g - 1), g) << "n = " << g - 1;
    EXPECT_EQ(morv::good_length(prev + 1), g) << "n = " << prev + 1;
    long mid = prev + (g - prev)/2;
    EXPECT_EQ(morv::good_length(mid), g) << "n = " << mid;
  }
}

}  // namespace

TEST(GoodLength, MatchesWalkUpToTwoHundredThousand)
{
  // Walk down once: next[m] is the smallest good length >= m.
  const long nmax = 200000;
  std::vector<long> next(2*nmax + 2, 0);
  for (long m = 2*nmax; m >= 1; --m) next[m] = is_good(m) ? m : next[m + 1];
  for (long n = 1; n <= nmax; ++n) {
    ASSERT_EQ(morv::good_length(n), next[n]) << "n = " << n;
  }
  // The walk itself, from a few starting points, as a check of the table.
  for (long n : {1L, 17L, 1031L, 65537L, 199999L}) EXPECT_EQ(next[n], walk_up(n));
}

TEST(GoodLength, GeneratedListIsGood)
{
  const std::vector<long> &list = all_good();
  ASSERT_GT(list.size(), 100000u);
  EXPECT_EQ(list.front(), 1);
  EXPECT_TRUE(std::adjacent_find(list.begin(), list.end()) == list.end())
    << "each good length is formed once";
  for (size_t i = 0; i < list.size(); i += 97) EXPECT_TRUE(is_good(list[i]));
  EXPECT_GT(list.back(), LONG_MAX/2);
}

TEST(GoodLength, KnownLargeResults)
{
  EXPECT_EQ(morv::good_length(1000000007L), 1000188000L);
  EXPECT_EQ(morv::good_length(658812288346769700L), 658834400000000000L);
  EXPECT_EQ(morv::good_length(1L << 62), 1L << 62);
}

TEST(GoodLength, NearTwoToTheSixtyTwo)
{
  const std::vector<long> &list = all_good();
  size_t at = std::lower_bound(list.begin(), list.end(), 1L << 62) - list.begin();
  ASSERT_EQ(list[at], 1L << 62);
  for (size_t i = at - 150; i <= at + 150; ++i) check_around(list, i);
  EXPECT_EQ(morv::good_length((1L << 62) + 1), list[at + 1]);
}

TEST(GoodLength, NearTheLimitOfLongs)
{
  const std::vector<long> &list = all_good();
  size_t last = list.size() - 1;
  for (size_t i = last - 300; i <= last; ++i) check_around(list, i);
  long g = list.back();
  EXPECT_EQ(morv::good_length(g + 1), 0) << "n = " << g + 1;
  EXPECT_EQ(morv::good_length(g + (LONG_MAX - g)/2), 0);
  EXPECT_EQ(morv::good_length(LONG_MAX - 1), 0);
  EXPECT_EQ(morv::good_length(LONG_MAX), 0);
}

TEST(GoodLength, AroundTheOverflowBoundOf64BitSearch)
{
  // From LONG_MAX/14 on, a search in 64 bits could overflow.
  const std::vector<long> &list = all_good();
  size_t at = std::lower_bound(list.begin(), list.end(), LONG_MAX/14) - list.begin();
  for (size_t i = at - 100; i <= at + 100; ++i) check_around(list, i);
}

TEST(GoodLength, SpreadOverTheWholeRange)
{
  const std::vector<long> &list = all_good();
  std::mt19937_64 rng(12345);
  for (int k = 0; k < 2000; ++k) {
    // Spread the samples over the orders of magnitude, not uniformly.
    int bits = 20 + static_cast<int>(rng() % 44);
    long n = std::max(1L, static_cast<long>(rng() >> (64 - bits)));
    long want = n > list.back() ? 0 : *std::lower_bound(list.begin(), list.end(), n);
    ASSERT_EQ(morv::good_length(n), want) << "n = " << n;
  }
}
