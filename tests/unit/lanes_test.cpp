// The lane helpers give, lane by lane, what the scalar forms give, bit for bit.
#include "support/lanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "support/floatbits.h"

namespace {

uint32_t bitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

float fromBits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The borders of the flush: signed zeros, the smallest and largest
// subnormals, FLT_MIN on both sides, ordinary values, infinity and NaN.
const float EDGES[] = {0.0f,
                       -0.0f,
                       fromBits(0x00000001u),
                       fromBits(0x807FFFFFu),
                       std::numeric_limits<float>::min(),
                       -std::numeric_limits<float>::min(),
                       1.0f,
                       -3.0e38f,
                       std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(),
                       fromBits(0x00400000u),
                       0.75f};
constexpr int EDGE_COUNT = sizeof EDGES / sizeof EDGES[0];
static_assert(EDGE_COUNT % 4 == 0, "whole registers of four");

#ifdef VORNADEL_AVX_LANES
__attribute__((target("avx"))) void flushWithAvx(const float* in, float* out) {
  _mm_storeu_ps(out, flushLanesAvx(_mm_loadu_ps(in)));
}
#else
void flushWithAvx(const float*, float*) {}  // never called: processorHasAvx() is false
#endif

}  // namespace

TEST(Lanes, FlushMatchesFlushDenormalInEveryLane) {
  const bool avx = processorHasAvx();
  for (int i = 0; i < EDGE_COUNT; i += 4) {
    float sse2[4];
    _mm_storeu_ps(sse2, flushLanes(_mm_loadu_ps(EDGES + i)));
    float withAvx[4];
    if (avx) flushWithAvx(EDGES + i, withAvx);
    for (int k = 0; k < 4; ++k) {
      const uint32_t expected = bitsOf(flushDenormal(EDGES[i + k]));
      EXPECT_EQ(bitsOf(sse2[k]), expected) << i + k;
      if (avx) {
        EXPECT_EQ(bitsOf(withAvx[k]), expected) << i + k;
      }
    }
  }
}

// Doubles around the rounding border under FLT_MIN: the midpoint itself
// rounds up to FLT_MIN and is kept, the next double below flushes.
TEST(Lanes, RoundAndFlushMatchesRoundingThenFlushDenormal) {
  const double midpoint = 0x1.fffffep-127;
  const double cases[] = {0.0,
                          -0.0,
                          midpoint,
                          -midpoint,
                          0x1.fffffdfffffffp-127,
                          1e-300,
                          1.0 / 3.0,
                          -1e300,
                          1e-45,
                          0x1p-126,
                          std::numeric_limits<double>::quiet_NaN(),
                          2.5};
  for (double y : cases) {
    double out[2];
    _mm_storeu_pd(out, roundAndFlush(_mm_set1_pd(y)));
    const float expected = flushDenormal(static_cast<float>(y));
    for (double lane : out) {
      if (expected != expected) {
        EXPECT_NE(lane, lane) << y;
      } else {
        EXPECT_EQ(bitsOf(static_cast<float>(lane)), bitsOf(expected)) << y;
        EXPECT_EQ(lane, static_cast<double>(expected)) << y;
      }
    }
  }
}

TEST(Lanes, WidenAndNarrowKeepLaneOrder) {
  const float four[4] = {1.5f, -2.25f, 0x1p-140f, 3.0e38f};
  const __m128 x = _mm_loadu_ps(four);
  double low[2], high[2];
  _mm_storeu_pd(low, widenLow(x));
  _mm_storeu_pd(high, widenHigh(x));
  EXPECT_EQ(low[0], static_cast<double>(four[0]));
  EXPECT_EQ(low[1], static_cast<double>(four[1]));
  EXPECT_EQ(high[0], static_cast<double>(four[2]));
  EXPECT_EQ(high[1], static_cast<double>(four[3]));

  // Narrowing rounds each double once to nearest (1 + 2^-24 is a tie: to even).
  const __m128d pairLow = _mm_set_pd(-0.1, 1.0 + 0x1p-24);
  const __m128d pairHigh = _mm_set_pd(1e300, 1.0 / 3.0);
  float out[4];
  _mm_storeu_ps(out, narrowPair(pairLow, pairHigh));
  EXPECT_EQ(bitsOf(out[0]), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(out[1]), bitsOf(static_cast<float>(-0.1)));
  EXPECT_EQ(bitsOf(out[2]), bitsOf(static_cast<float>(1.0 / 3.0)));
  EXPECT_EQ(out[3], std::numeric_limits<float>::infinity());
}
