// Deterministic math: exact values, special cases, and agreement with the
// C library within one unit in the last place (the full measurement over
// millions of arguments is tools/math_accuracy).
#include "support/detmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tests/unit/extended_wide.h"

namespace {

// Checks the deterministic sine, cosine, exponential and logarithm against the C library, with the
// gap between two results counted in units in the last place. It also pins exact results and
// special cases: signed zero, infinities, NaN, overflow, underflow and the smallest subnormal. The
// extended-precision exp2 and log2 are checked to be exact on powers of two and within 2^-62
// relative of long double library results. On x86 the floating-point control word left by
// setExtendedPrecision is read back. ulpDistance and worstDistance carry all the tolerance checks.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts each double's bits on one ordered integer line: a negative pattern becomes INT64_MIN minus
// its bits. So -0.0 and +0.0 both map to 0 and neighbouring doubles differ by 1. For example, the
// negative smallest subnormal maps to -1 and the positive one to 1, a distance of 2.
int64_t ulpDistance(double a, double b) {
  int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

struct Range {
  double low;
  double high;
};

// Samples steps + 1 evenly spaced arguments from low towards high and returns the largest ulp
// distance seen between the two functions.
template <typename Ours, typename Library>
int64_t worstDistance(Ours ours, Library library, Range range, int steps) {
  int64_t worst = 0;
  for (int i = 0; i <= steps; ++i) {
    double x = range.low + (range.high - range.low) * i / steps;
    int64_t d = ulpDistance(ours(x), library(x));
    if (d > worst) worst = d;
  }
  return worst;
}

// The trig ranges run from near zero through a few turns to around 1e6, so argument reduction is
// exercised at several magnitudes.
TEST(DetMath, WithinOneUlpOfLibrary) {
  const Range trig[] = {{-1e-9, 1e-9}, {-3.2, 3.2}, {-5000.0, 5000.0}, {1e6, 1.001e6}};
  for (Range r : trig) {
    EXPECT_LE(worstDistance(
                  sinReal, [](double x) { return std::sin(x); }, r, 20011),
              1)
        << r.low;
    EXPECT_LE(worstDistance(
                  cosReal, [](double x) { return std::cos(x); }, r, 20011),
              1)
        << r.low;
  }
  // Huge arguments; the library is not trusted for the double closest to a
  // multiple of pi/2 (6381956970095103 * 2^797, where the reduction cancels
  // about 61 bits): its correctly rounded values are written out.
  const double huge[] = {1e22, -1e300, 0x1p1023, 3.0e15, -2.7e9};
  for (double x : huge) {
    EXPECT_LE(ulpDistance(sinReal(x), std::sin(x)), 1) << x;
    EXPECT_LE(ulpDistance(cosReal(x), std::cos(x)), 1) << x;
  }
  EXPECT_EQ(sinReal(0x1.6ac5b262ca1ffp+849), 1.0);
  EXPECT_EQ(cosReal(0x1.6ac5b262ca1ffp+849), -0x1.14ae72e6ba22fp-61);
  // The widest exp range reaches from results in the subnormal range up to just below overflow.
  const Range exps[] = {{-1e-10, 1e-10}, {-2.0, 2.0}, {-745.0, 709.7}};
  for (Range r : exps)
    EXPECT_LE(worstDistance(
                  expReal, [](double x) { return std::exp(x); }, r, 20011),
              1);
  const Range logs[] = {{0.5, 2.0}, {1e-300, 1e300}, {0.999999, 1.000001}};
  for (Range r : logs)
    EXPECT_LE(worstDistance(
                  logReal, [](double x) { return std::log(x); }, r, 20011),
              1);
}

TEST(DetMath, ExactValuesAndSpecialCases) {
  EXPECT_EQ(sinReal(0.0), 0.0);
  EXPECT_TRUE(std::signbit(sinReal(-0.0)));
  EXPECT_EQ(cosReal(0.0), 1.0);
  EXPECT_EQ(expReal(0.0), 1.0);
  EXPECT_EQ(expReal(1.0), 0x1.5bf0a8b145769p+1);
  EXPECT_EQ(logReal(1.0), 0.0);
  EXPECT_EQ(logReal(2.0), 0x1.62e42fefa39efp-1);
  EXPECT_EQ(expReal(710.0), kInf);
  EXPECT_EQ(expReal(-746.0), 0.0);
  EXPECT_EQ(expReal(-kInf), 0.0);
  EXPECT_EQ(logReal(0.0), -kInf);
  EXPECT_EQ(logReal(kInf), kInf);
  EXPECT_EQ(logReal(4.9406564584124654e-324), -744.44007192138122);  // smallest subnormal
  EXPECT_TRUE(std::isnan(logReal(-1.0)));
  EXPECT_TRUE(std::isnan(sinReal(kInf)));
  EXPECT_TRUE(std::isnan(cosReal(std::nan(""))));
  EXPECT_TRUE(std::isnan(expReal(std::nan(""))));
}

TEST(DetMath, ExtendedPowersOfTwoAreExact) {
  // exp2 is checked across the whole exponent range, stepping by 97.
  for (int e = -16445; e <= 16383; e += 97) {
    const Extended p = Extended::powerOfTwo(e);
    ASSERT_EQ(exp2Extended(Extended::fromInt(e)), p) << e;
    if (e >= -16382) {
      ASSERT_EQ(log2Extended(p), Extended::fromInt(e)) << e;
    }
  }
  EXPECT_EQ(exp2Extended(0.5), Extended::fromParts(false, 0xB504F333F9DE6484ull, -63));  // sqrt 2 to 64 bits
  EXPECT_EQ(exp2Extended(16384.0), Extended::infinity());
  EXPECT_EQ(exp2Extended(-16500.0), Extended(0.0));
  EXPECT_EQ(log2Extended(0.0), -Extended::infinity());
  EXPECT_TRUE(log2Extended(-1.0).isNaN());
}

TEST(DetMath, ExtendedCloseToLibrary) {
  for (double x = 0.001; x < 1000.0; x *= 1.0137) {
    long double ours = wide(log2Extended(x)), reference = std::log2(static_cast<long double>(x));
    // The small absolute term keeps the bound above zero where the reference log2 is zero or tiny.
    ASSERT_LE(std::fabs(ours - reference), std::fabs(reference) * 0x1p-62L + 0x1p-16000L) << x;
  }
  for (double x = -60.0; x < 60.0; x += 0.0731) {
    long double ours = wide(exp2Extended(x)), reference = std::exp2(static_cast<long double>(x));
    ASSERT_LE(std::fabs(ours - reference), reference * 0x1p-62L) << x;
  }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(DetMath, ExtendedPrecisionControlWord) {
  uint16_t control = 0x027F;  // 53-bit precision, as a Windows thread may start
  // Loading a 53-bit setting first means a pass shows that the call changed the precision field,
  // rather than finding it already set.
  __asm__ volatile("fldcw %0" : : "m"(control));
  setExtendedPrecision();
  __asm__ volatile("fnstcw %0" : "=m"(control));
  EXPECT_EQ(control & 0x0F00, 0x0300);  // 64-bit precision, round to nearest
  EXPECT_EQ(control & 0x003F, 0x003F);  // exceptions stay masked
}
#endif

}  // namespace
