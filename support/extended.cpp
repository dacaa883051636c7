// Each operation forms its exact result (or the exact result's leading bits
// and a sticky bit for the rest) in 128-bit integers and rounds it once, as
// the x87 does at 64-bit precision with every exception masked.
#include "support/extended.h"

#include <cstring>

namespace {

using u128 = unsigned __int128;

constexpr int32_t EXPONENT_MAX = 0x7FFF;
// Exponent of the lowest significand bit of a subnormal: 2^-16445.
constexpr int32_t LOWEST_BIT = 1 - SoftExtended::EXPONENT_BIAS - 63;
// The x87's answer to an invalid operation: the negative quiet NaN.
constexpr uint64_t DEFAULT_NAN = 0xC000000000000000ull;
constexpr uint64_t QUIET_BIT = 0x4000000000000000ull;

// A finite value as sign, significand and the exponent of its lowest bit;
// the significand is shifted up to its top bit unless it is zero.
struct Unpacked {
  bool negative;
  uint64_t significand;
  int32_t low;
};

int32_t biasedExponent(SoftExtended x) { return x.signExponent() & EXPONENT_MAX; }
bool isNegative(SoftExtended x) { return (x.signExponent() & 0x8000) != 0; }
bool isInfinite(SoftExtended x) {
  return biasedExponent(x) == EXPONENT_MAX && x.significand() == SoftExtended::SIGNIFICAND_TOP;
}
bool isZero(SoftExtended x) { return biasedExponent(x) == 0 && x.significand() == 0; }

int leadingZeros128(u128 m) {
  const uint64_t high = static_cast<uint64_t>(m >> 64);
  return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(static_cast<uint64_t>(m));
}

Unpacked unpack(SoftExtended x) {
  const int32_t e = biasedExponent(x);
  Unpacked u{isNegative(x), x.significand(), (e == 0 ? 1 : e) - SoftExtended::EXPONENT_BIAS - 63};
  if (u.significand != 0 && (u.significand & SoftExtended::SIGNIFICAND_TOP) == 0) {
    const int shift = __builtin_clzll(u.significand);
    u.significand <<= shift;
    u.low -= shift;
  }
  return u;
}

SoftExtended signedZero(bool negative) { return SoftExtended::fromBits(0, negative ? 0x8000 : 0); }
SoftExtended signedInfinity(bool negative) {
  return SoftExtended::fromBits(SoftExtended::SIGNIFICAND_TOP, negative ? 0xFFFF : 0x7FFF);
}
SoftExtended defaultNaN() { return SoftExtended::fromBits(DEFAULT_NAN, 0xFFFF); }

// A NaN operand comes back quiet; of two, a quiet one before a signalling
// one, else the larger significand.
SoftExtended propagateNaN(SoftExtended a, SoftExtended b) {
  SoftExtended pick = a.isNaN() ? a : b;
  if (a.isNaN() && b.isNaN()) {
    const bool aQuiet = (a.significand() & QUIET_BIT) != 0, bQuiet = (b.significand() & QUIET_BIT) != 0;
    if (aQuiet != bQuiet ? bQuiet : b.significand() > a.significand()) pick = b;
  }
  return SoftExtended::fromBits(pick.significand() | QUIET_BIT, pick.signExponent());
}

// m * 2^low (m > 0), plus a sticky bit already folded into m's lowest bit
// where the caller had more, rounded to `bits` significand bits with the
// lowest bit at or above 2^lowest. Returns the significand (top bit set
// unless subnormal) and sets low to the exponent of its lowest bit; a result
// that rounds up to 2^bits comes back as 2^(bits-1) one exponent higher.
uint64_t roundToNearest(u128 m, int32_t& low, int bits, int32_t lowest) {
  const int32_t length = 128 - leadingZeros128(m);
  int32_t target = low + length - bits;
  if (target < lowest) target = lowest;
  const int32_t shift = target - low;
  if (shift <= 0) {
    low = target;
    return static_cast<uint64_t>(m << -shift);
  }
  uint64_t kept;
  bool half, rest;
  if (shift >= 128) {
    kept = 0;
    half = shift == 128 && (m >> 127) != 0;
    rest = shift == 128 ? (m << 1) != 0 : true;
  } else {
    kept = static_cast<uint64_t>(m >> shift);
    half = ((m >> (shift - 1)) & 1) != 0;
    rest = shift > 1 && (m << (129 - shift)) != 0;
  }
  if (half && (rest || (kept & 1) != 0)) {
    ++kept;
    if (bits < 64 ? kept >> bits != 0 : kept == 0) {
      kept = bits < 64 ? kept >> 1 : SoftExtended::SIGNIFICAND_TOP;
      ++target;
    }
  }
  low = target;
  return kept;
}

// The rounded extended number nearest to (-1)^negative m 2^low, m > 0.
SoftExtended roundExtended(bool negative, u128 m, int32_t low) {
  const uint64_t significand = roundToNearest(m, low, 64, LOWEST_BIT);
  const uint16_t sign = negative ? 0x8000 : 0;
  if ((significand & SoftExtended::SIGNIFICAND_TOP) == 0) return SoftExtended::fromBits(significand, sign);
  const int32_t e = low + 63 + SoftExtended::EXPONENT_BIAS;
  if (e >= EXPONENT_MAX) return signedInfinity(negative);
  return SoftExtended::fromBits(significand, static_cast<uint16_t>(sign | e));
}

SoftExtended add(SoftExtended a, SoftExtended b, bool subtract) {
  if (a.isNaN() || b.isNaN()) return propagateNaN(a, b);
  const bool bNegative = isNegative(b) != subtract;
  if (isInfinite(a)) {
    if (isInfinite(b) && isNegative(a) != bNegative) return defaultNaN();
    return a;
  }
  if (isInfinite(b)) return signedInfinity(bNegative);
  Unpacked x = unpack(a), y = unpack(b);
  y.negative = bNegative;
  if (y.significand == 0) {
    if (x.significand == 0) return signedZero(x.negative && y.negative);
    return a;
  }
  if (x.significand == 0)
    return SoftExtended::fromBits(b.significand(),
                                  static_cast<uint16_t>(b.signExponent() ^ (subtract ? 0x8000 : 0)));
  if (x.low < y.low) {
    const Unpacked t = x;
    x = y;
    y = t;
  }
  // x has the higher lowest bit: shift it up by up to 64 places, y down
  // (with a sticky bit) by what remains of the distance.
  const int32_t distance = x.low - y.low;
  const int32_t up = distance < 64 ? distance : 64;
  const u128 mx = static_cast<u128>(x.significand) << up;
  const int32_t down = distance - up;
  u128 my;
  if (down == 0) {
    my = y.significand;
  } else if (down >= 64) {
    my = 1;
  } else {
    my = (y.significand >> down) | ((y.significand << (64 - down)) != 0 ? 1 : 0);
  }
  const int32_t low = x.low - up;
  if (x.negative == y.negative) return roundExtended(x.negative, mx + my, low);
  if (mx == my) return signedZero(false);
  if (mx > my) return roundExtended(x.negative, mx - my, low);
  return roundExtended(y.negative, my - mx, low);
}

}  // namespace

SoftExtended::SoftExtended(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  const int32_t e = static_cast<int32_t>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & 0x000FFFFFFFFFFFFFull;
  if (e == 0x7FF) {
    // Infinity, or a NaN made quiet with its payload kept.
    significand_ = SIGNIFICAND_TOP | (fraction << 11) | (fraction != 0 ? QUIET_BIT : 0);
    signExponent_ = static_cast<uint16_t>(sign | EXPONENT_MAX);
    return;
  }
  if (e == 0 && fraction == 0) {
    signExponent_ = sign;
    return;
  }
  int32_t exponent = e - 1023;
  if (e == 0) {  // subnormal double: normal here
    const int shift = __builtin_clzll(fraction) - 11;
    fraction <<= shift;
    exponent = -1022 - shift;
    fraction &= 0x000FFFFFFFFFFFFFull;
  }
  significand_ = SIGNIFICAND_TOP | (fraction << 11);
  signExponent_ = static_cast<uint16_t>(sign | (exponent + EXPONENT_BIAS));
}

SoftExtended SoftExtended::fromInt(int64_t n) {
  if (n == 0) return SoftExtended{};
  const bool negative = n < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  return roundExtended(negative, magnitude, 0);
}

SoftExtended SoftExtended::powerOfTwo(int32_t e) {
  if (e < LOWEST_BIT + 63) return fromBits(uint64_t{1} << (e - LOWEST_BIT), 0);
  return fromBits(SIGNIFICAND_TOP, static_cast<uint16_t>(e + EXPONENT_BIAS));
}

SoftExtended operator+(SoftExtended a, SoftExtended b) { return add(a, b, false); }
SoftExtended operator-(SoftExtended a, SoftExtended b) { return add(a, b, true); }

SoftExtended operator*(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return propagateNaN(a, b);
  const bool negative = isNegative(a) != isNegative(b);
  if (isInfinite(a) || isInfinite(b)) {
    if (isZero(a) || isZero(b)) return defaultNaN();
    return signedInfinity(negative);
  }
  const Unpacked x = unpack(a), y = unpack(b);
  if (x.significand == 0 || y.significand == 0) return signedZero(negative);
  return roundExtended(negative, static_cast<u128>(x.significand) * y.significand, x.low + y.low);
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return propagateNaN(a, b);
  const bool negative = isNegative(a) != isNegative(b);
  if (isInfinite(a)) return isInfinite(b) ? defaultNaN() : signedInfinity(negative);
  if (isInfinite(b)) return signedZero(negative);
  const Unpacked x = unpack(a), y = unpack(b);
  if (y.significand == 0) return x.significand == 0 ? defaultNaN() : signedInfinity(negative);
  if (x.significand == 0) return signedZero(negative);
  // 126 or 127 quotient bits in two steps of long division; the remainder
  // becomes the sticky bit.
  const u128 first = (static_cast<u128>(x.significand) << 64) / y.significand;
  const uint64_t remainder = static_cast<uint64_t>((static_cast<u128>(x.significand) << 64) % y.significand);
  const u128 second = (static_cast<u128>(remainder) << 64) / y.significand;
  const bool sticky = (second & 3) != 0 || (static_cast<u128>(remainder) << 64) % y.significand != 0;
  const u128 m = (first << 62) | (second >> 2) | (sticky ? 1 : 0);
  return roundExtended(negative, m, x.low - y.low - 64 - 62);
}

bool operator==(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return false;
  if (isZero(a) && isZero(b)) return true;
  return a.significand() == b.significand() && a.signExponent() == b.signExponent();
}

bool operator<(SoftExtended a, SoftExtended b) {
  if (a.isNaN() || b.isNaN()) return false;
  if (isZero(a) && isZero(b)) return false;
  const bool aNegative = isNegative(a), bNegative = isNegative(b);
  if (aNegative != bNegative) return aNegative;
  // Same sign: the biased exponent and significand order the magnitudes.
  const bool aSmaller = biasedExponent(a) != biasedExponent(b) ? biasedExponent(a) < biasedExponent(b)
                                                               : a.significand() < b.significand();
  const bool equal = biasedExponent(a) == biasedExponent(b) && a.significand() == b.significand();
  if (equal) return false;
  return aNegative ? !aSmaller : aSmaller;
}

namespace {

// Rounds to a binary format with `bits` significand bits (the leading one
// hidden), `exponentBits` exponent bits; returns the format's bit pattern.
uint64_t toBinary(SoftExtended x, int bits, int exponentBits) {
  const int32_t bias = (1 << (exponentBits - 1)) - 1;
  const uint64_t sign = isNegative(x) ? uint64_t{1} << (bits - 1 + exponentBits) : 0;
  const uint64_t allOnes = (uint64_t{1} << exponentBits) - 1;
  const uint64_t fractionMask = (uint64_t{1} << (bits - 1)) - 1;
  if (biasedExponent(x) == EXPONENT_MAX) {
    if (!x.isNaN()) return sign | (allOnes << (bits - 1));
    const uint64_t payload = (x.significand() >> (64 - bits)) & fractionMask;
    return sign | (allOnes << (bits - 1)) | payload | (uint64_t{1} << (bits - 2));
  }
  const Unpacked u = unpack(x);
  if (u.significand == 0) return sign;
  int32_t low = u.low;
  const int32_t lowest = 1 - bias - (bits - 1);
  const uint64_t significand = roundToNearest(u.significand, low, bits, lowest);
  if ((significand >> (bits - 1)) == 0) return sign | significand;  // subnormal or zero
  const int64_t e = low + (bits - 1) + bias;
  if (e >= static_cast<int64_t>(allOnes)) return sign | (allOnes << (bits - 1));
  return sign | (static_cast<uint64_t>(e) << (bits - 1)) | (significand & fractionMask);
}

}  // namespace

double SoftExtended::toDouble() const {
  const uint64_t bits = toBinary(*this, 53, 11);
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

float SoftExtended::toFloat() const {
  const uint32_t bits = static_cast<uint32_t>(toBinary(*this, 24, 8));
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

int64_t SoftExtended::truncate() const {
  if (isNaN() || isInfinite(*this)) return INT64_MIN;
  const Unpacked u = unpack(*this);
  if (u.significand == 0 || u.low <= -64) return 0;
  if (u.low >= 0) return INT64_MIN;  // at least 2^63: only -2^63 fits, and it is that value
  const int64_t magnitude = static_cast<int64_t>(u.significand >> -u.low);
  return u.negative ? -magnitude : magnitude;
}
