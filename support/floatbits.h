// Bit-level helpers for single-precision values.
#pragma once
#include <cstdint>
#include <cstring>

// True when the exponent field (bits 23..30) is zero: zero or subnormal.
inline bool exponentIsZero(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7F800000u) == 0;
}

// Zero and subnormal values become exactly +0.0.
inline float flushDenormal(float x) { return exponentIsZero(x) ? 0.0f : x; }

// Round to nearest, ties to even (the processor's default mode).
inline int32_t roundToInt(double x) { return static_cast<int32_t>(__builtin_lrint(x)); }
inline int32_t roundToInt(float x) { return static_cast<int32_t>(__builtin_lrintf(x)); }
