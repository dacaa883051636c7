// Heap, fill and copy, the generator and the power/hyperbolic functions.
#include "support/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/unit/extended_wide.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NextRandom, SequenceFromSeedOne) {
  uint32_t saved = randomSeed;
  randomSeed = 1;
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
  for (int32_t value : expected) EXPECT_EQ(nextRandom(), value);
  // Every result is 15 bits of the seed, whatever the seed.
  randomSeed = 0xFFFFFFFFu;
  for (int i = 0; i < 1000; ++i) {
    int32_t value = nextRandom();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
  }
  randomSeed = saved;
}

TEST(FillCopy, NullOrZeroCountDoNothingAndReturnDestination) {
  unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char source[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  const unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  EXPECT_EQ(fillBytes(buffer, 0xAB, 0), buffer);
  EXPECT_EQ(fillBytes(nullptr, 0xAB, 8), nullptr);
  EXPECT_EQ(copyBytes(buffer, source, 0), buffer);
  EXPECT_EQ(copyBytes(buffer, nullptr, 8), buffer);
  EXPECT_EQ(copyBytes(nullptr, source, 8), nullptr);
  EXPECT_EQ(std::memcmp(buffer, untouched, 8), 0);

  EXPECT_EQ(fillBytes(buffer + 1, 0x1FF, 3), buffer + 1);  // only the low byte counts
  const unsigned char filled[8] = {1, 0xFF, 0xFF, 0xFF, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(buffer, filled, 8), 0);
  EXPECT_EQ(copyBytes(buffer + 4, source, 4), buffer + 4);
  const unsigned char copied[8] = {1, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9};
  EXPECT_EQ(std::memcmp(buffer, copied, 8), 0);
}

TEST(Heap, ArrayIsZeroedAndObjectsAreConstructed) {
  int32_t* values = heapArray<int32_t>(1000);
  ASSERT_NE(values, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(values[i], 0);
  heapFree(values);
  heapFree(nullptr);

  struct Pair {
    int a = 7;
    double b = 0.5;
  };
  Pair* pair = heapCreate<Pair>();
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->a, 7);
  EXPECT_EQ(pair->b, 0.5);
  heapFree(pair);
}

struct PowCase {
  double base;
  double exponent;
  Extended expected;
};

TEST(PowReal, SpecialCasesAndExactResults) {
  const PowCase cases[] = {
      {0.0, 0.0, 0.0},   // 0^0 is 0 here, not 1
      {0.0, -1.0, 0.0},  // and not infinity
      {0.0, 5.0, 0.0},
      {-2.0, 2.0, 0.0},  // a negative base gives 0, integral exponent or not
      {-2.0, 3.0, 0.0},
      {-0.5, 0.5, 0.0},
      {-1.0, 0.0, 0.0},
      {2.0, 10.0, 1024.0},
      {2.0, -3.0, 0.125},
      {1.0, 1e300, 1.0},  // t = 0
      {7.0, 0.0, 1.0},
      {4.0, 0.5, 2.0},
      {2.0, 16385.0, kInf},  // c >= 16385 overflows
      {2.0, -16382.0, Extended::powerOfTwo(-16382)},
      {2.0, -16383.0, 0.0},  // c <= -16383 gives 0
      {2.0, 3e9, 0.0},       // t beyond 32 bits: c = -2^31
      {kInf, 1.0, 0.0},      // likewise for an infinite t
      {kInf, 0.0, 0.0},      // and a NaN t
      {2.0, kNaN, 0.0},
  };
  for (const PowCase& c : cases) {
    Extended result = powReal(c.base, c.exponent);
    EXPECT_EQ(result, c.expected) << c.base << " ^ " << c.exponent;
  }
  // c = 16384 still has a finite result when t < c.
  Extended nearTop = powReal(2.0, 16383.7);
  EXPECT_TRUE(nearTop < Extended::infinity() && nearTop > Extended::powerOfTwo(16383));
  // NaN and zero bases give themselves, signs included.
  EXPECT_TRUE(powReal(kNaN, 2.0).isNaN());
  EXPECT_EQ(powReal(-0.0, 2.0).signExponent(), 0x8000);
  EXPECT_EQ(powReal(-0.0, 2.0), Extended(0.0));
}

TEST(PowReal, AgreesWithLibraryWithinRounding) {
  const double bases[] = {0.001, 0.5, 0.9999, 1.0001, 1.5, 2.718281828459045, 10.0, 440.0, 1e10};
  const double exponents[] = {-7.25, -1.0, -0.3, 0.01, 0.5, 1.0 / 12.0, 2.0, 3.7, 12.5};
  for (double a : bases) {
    for (double b : exponents) {
      long double ours = wide(powReal(a, b));
      long double reference = std::pow(static_cast<long double>(a), static_cast<long double>(b));
      EXPECT_NEAR(static_cast<double>(ours / reference), 1.0, 1e-17) << a << " ^ " << b;
    }
  }
}

TEST(Hyperbolic, ZeroLimitsAndNoNaN) {
  EXPECT_EQ(sinhReal(0.0f), 0.0f);
  EXPECT_EQ(tanhReal(0.0f), 0.0f);
  const float large[] = {20.0f, 100.0f, 354.0f, 400.0f, 1e30f, std::numeric_limits<float>::max()};
  for (float x : large) {
    EXPECT_EQ(tanhReal(x), 1.0f) << x;
    EXPECT_EQ(tanhReal(-x), -1.0f) << x;
  }
  for (float x = -500.0f; x <= 500.0f; x += 0.37f) {
    float t = tanhReal(x);
    ASSERT_FALSE(std::isnan(t)) << x;
    ASSERT_LE(std::fabs(t), 1.0f) << x;
  }
  EXPECT_TRUE(std::isinf(sinhReal(100.0f)));
}

TEST(Hyperbolic, CloseToLibrary) {
  for (float x = -20.0f; x <= 20.0f; x += 0.0625f) {
    EXPECT_NEAR(tanhReal(x), std::tanh(x), 1.5e-7f) << x;
    float reference = std::sinh(x);
    EXPECT_NEAR(sinhReal(x), reference, std::fabs(reference) * 2.5e-7f + 1e-7f) << x;
  }
}

}  // namespace

// Runs first in the cross builds' test runs: a processor or compiler that
// computes the powers otherwise stops everything here.
TEST(KnownValues, ComeOutAsOnTheX87) {
  const char* wrong = firstWrongKnownValue();
  EXPECT_TRUE(wrong == nullptr) << wrong;
}
