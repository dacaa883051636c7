// The exact value of an extended number as a long double, for tests that
// compare with the C library, where long double holds 64 significand bits
// or more (the x87 format, or a quad).
#pragma once
#include <cmath>
#include <limits>

#include "support/extended.h"

inline long double wide(Extended x) {
  static_assert(std::numeric_limits<long double>::digits >= 64, "the reference needs 64 significand bits");
  const int32_t biased = x.signExponent() & 0x7FFF;
  const long double magnitude = biased == 0x7FFF
                                    ? (x.isNaN() ? std::numeric_limits<long double>::quiet_NaN()
                                                 : std::numeric_limits<long double>::infinity())
                                    : std::ldexp(static_cast<long double>(x.significand()),
                                                 (biased == 0 ? 1 : biased) - Extended::EXPONENT_BIAS - 63);
  return (x.signExponent() & 0x8000) != 0 ? -magnitude : magnitude;
}
