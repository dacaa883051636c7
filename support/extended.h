// Extended: a number in the x87 unit's 80-bit extended format (64-bit
// significand with an explicit leading bit, 15-bit exponent) with its
// arithmetic at 64-bit precision, rounding to nearest even, subnormals
// included. The powers and their tables were first computed on the x87.
//
// SoftExtended does that arithmetic in integers, so every processor gets the
// x87's bits whatever `long double` means there (an x87 number, an IEEE quad,
// a double). Where the x87 exists, Extended is the x87 itself (X87Extended):
// the song calls the powers often enough that the integer form would make a
// whole render about three times slower in instructions.
// tests/unit/extended_test.cpp proves the two equal, operation by operation.
#pragma once
#include <cstdint>
#include <cstring>

class SoftExtended {
 public:
  constexpr SoftExtended() = default;
  // Every double is exact in this format.
  SoftExtended(double x);  // NOLINT: implicit, as a double widens to long double
  // Exact for every int64_t.
  static SoftExtended fromInt(int64_t n);
  // sign * significand * 2^exponent for a significand with its top bit set
  // and a normal result: the tables' entries.
  static constexpr SoftExtended fromParts(bool negative, uint64_t significand, int32_t exponent) {
    return fromBits(significand,
                    static_cast<uint16_t>((negative ? 0x8000 : 0) | (exponent + 63 + EXPONENT_BIAS)));
  }
  // The x87's own 80-bit layout: significand, then sign and biased exponent.
  static constexpr SoftExtended fromBits(uint64_t significand, uint16_t signExponent) {
    SoftExtended x;
    x.significand_ = significand;
    x.signExponent_ = signExponent;
    return x;
  }
  // 2^e, -16445 <= e <= 16383 (subnormal below -16382).
  static SoftExtended powerOfTwo(int32_t e);
  static SoftExtended infinity() { return fromBits(SIGNIFICAND_TOP, 0x7FFF); }

  constexpr uint64_t significand() const { return significand_; }
  constexpr uint16_t signExponent() const { return signExponent_; }
  constexpr bool isNaN() const {
    return (signExponent_ & 0x7FFF) == 0x7FFF && significand_ != SIGNIFICAND_TOP;
  }

  friend SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend SoftExtended operator-(SoftExtended a, SoftExtended b);
  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator/(SoftExtended a, SoftExtended b);
  SoftExtended operator-() const {
    return fromBits(significand_, static_cast<uint16_t>(signExponent_ ^ 0x8000));
  }
  SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }

  // IEEE comparisons: NaN is unordered, the zeros are equal.
  friend bool operator==(SoftExtended a, SoftExtended b);
  friend bool operator<(SoftExtended a, SoftExtended b);
  friend bool operator!=(SoftExtended a, SoftExtended b) { return !(a == b); }
  friend bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
  friend bool operator<=(SoftExtended a, SoftExtended b) { return a < b || a == b; }
  friend bool operator>=(SoftExtended a, SoftExtended b) { return b < a || a == b; }

  // Rounded once to nearest even, as the x87 stores a register to memory.
  double toDouble() const;
  float toFloat() const;
  explicit operator double() const { return toDouble(); }
  explicit operator float() const { return toFloat(); }
  // Toward zero; the x87's integer indefinite (INT64_MIN) out of range.
  int64_t truncate() const;

  static constexpr int32_t EXPONENT_BIAS = 16383;
  static constexpr uint64_t SIGNIFICAND_TOP = 0x8000000000000000ull;

 private:
  uint64_t significand_ = 0;
  uint16_t signExponent_ = 0;
};

// VORNADEL_SOFT_EXTENDED takes the integer form on x86 too, to compare them.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VORNADEL_SOFT_EXTENDED)
// The x87 unit at 64-bit precision (setExtendedPrecision), behind the same
// interface as SoftExtended.
class X87Extended {
 public:
  constexpr X87Extended() = default;
  X87Extended(double x) : value_(x) {}  // NOLINT: implicit, as a double widens to long double
  static X87Extended fromInt(int64_t n) { return wrap(static_cast<long double>(n)); }
  // Exact at compile time: a 64-bit integer, then powers of two.
  static constexpr X87Extended fromParts(bool negative, uint64_t significand, int32_t exponent) {
    long double value = static_cast<long double>(significand);
    for (; exponent > 0; --exponent) value *= 2.0L;
    for (; exponent < 0; ++exponent) value *= 0.5L;
    return wrap(negative ? -value : value);
  }
  static X87Extended fromBits(uint64_t significand, uint16_t signExponent) {
    long double value = 0.0L;
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signExponent, 2);
    return wrap(value);
  }
  static X87Extended powerOfTwo(int32_t e) {
    const SoftExtended p = SoftExtended::powerOfTwo(e);
    return fromBits(p.significand(), p.signExponent());
  }
  static X87Extended infinity() { return wrap(__builtin_infl()); }

  uint64_t significand() const {
    uint64_t bits;
    std::memcpy(&bits, &value_, 8);
    return bits;
  }
  uint16_t signExponent() const {
    uint16_t bits;
    std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&value_) + 8, 2);
    return bits;
  }
  bool isNaN() const { return value_ != value_; }

  friend X87Extended operator+(X87Extended a, X87Extended b) { return wrap(a.value_ + b.value_); }
  friend X87Extended operator-(X87Extended a, X87Extended b) { return wrap(a.value_ - b.value_); }
  friend X87Extended operator*(X87Extended a, X87Extended b) { return wrap(a.value_ * b.value_); }
  friend X87Extended operator/(X87Extended a, X87Extended b) { return wrap(a.value_ / b.value_); }
  X87Extended operator-() const { return wrap(-value_); }
  X87Extended& operator+=(X87Extended b) { return *this = *this + b; }
  X87Extended& operator-=(X87Extended b) { return *this = *this - b; }
  X87Extended& operator*=(X87Extended b) { return *this = *this * b; }
  friend bool operator==(X87Extended a, X87Extended b) { return a.value_ == b.value_; }
  friend bool operator!=(X87Extended a, X87Extended b) { return a.value_ != b.value_; }
  friend bool operator<(X87Extended a, X87Extended b) { return a.value_ < b.value_; }
  friend bool operator>(X87Extended a, X87Extended b) { return a.value_ > b.value_; }
  friend bool operator<=(X87Extended a, X87Extended b) { return a.value_ <= b.value_; }
  friend bool operator>=(X87Extended a, X87Extended b) { return a.value_ >= b.value_; }

  double toDouble() const { return static_cast<double>(value_); }
  float toFloat() const { return static_cast<float>(value_); }
  explicit operator double() const { return toDouble(); }
  explicit operator float() const { return toFloat(); }
  int64_t truncate() const { return static_cast<int64_t>(value_); }

  static constexpr int32_t EXPONENT_BIAS = SoftExtended::EXPONENT_BIAS;
  static constexpr uint64_t SIGNIFICAND_TOP = SoftExtended::SIGNIFICAND_TOP;

 private:
  static constexpr X87Extended wrap(long double value) {
    X87Extended x;
    x.value_ = value;
    return x;
  }
  long double value_ = 0.0L;
};
using Extended = X87Extended;
#else
using Extended = SoftExtended;
#endif
