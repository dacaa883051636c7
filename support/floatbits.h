// Bit-level helpers for single-precision values.
#pragma once
#include <emmintrin.h>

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

// Equal bit for bit: the key test of a kept result, which must come from the
// very same argument (+0.0 and -0.0 differ, a NaN matches itself).
inline bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }
inline bool sameBits(float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// x rounded to a float, then hidden from the optimiser: the empty asm
// claims to change the register, so every later use must read the rounded
// float and none can be computed from the unrounded double. For filter
// states kept in single precision: GCC 12's SLP vectoriser once added the
// unrounded double of such a state into a sum (the pinking filter, at -O2).
// Costs no instruction; only the rounding itself is kept. The constraint
// names the register a float lives in: an SSE register on x86, a vector
// register on 64-bit ARM, a local (any value) on WebAssembly.
inline float opaqueFloat(double x) {
  float f = static_cast<float>(x);
#if defined(__x86_64__) || defined(__i386__)
  __asm__("" : "+x"(f));
#elif defined(__aarch64__)
  __asm__("" : "+w"(f));
#else
  __asm__("" : "+r"(f));
#endif
  return f;
}

// Round to nearest, ties to even: the SSE2 conversion under the default
// rounding mode, inlined (no library call). NaN and values outside the
// int32 range give INT32_MIN on every build.
inline int32_t roundToInt(double x) { return _mm_cvtsd_si32(_mm_set_sd(x)); }
inline int32_t roundToInt(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }
// The same into 64 bits (outside the int64 range: INT64_MIN).
inline int64_t roundToInt64(double x) { return _mm_cvtsd_si64(_mm_set_sd(x)); }

// Two consecutive floats into the low half of a register (the high half
// zero), and the low half of a register out to two floats. Float arrays are
// only 4-byte aligned: these go through the unaligned 64-bit forms, never
// through a double pointer.
inline __m128 loadTwoFloats(const float* at) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}
inline void storeTwoFloats(float* at, __m128 x) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_castps_si128(x));
}

// The remainder of x / m with the sign of x (truncating division), exact as
// for any two floats: the value fmodf gives, without the C library. The
// common case, |x| < 2m, costs one compare and at most one subtraction;
// larger values subtract m * 2^k, each step exact. Infinity or NaN gives NaN.
inline float truncatedRemainder(float x, float m) {
  const double xd = x;
  double r = xd < 0.0 ? -xd : xd;
  const double md = m;
  if (r < md) return x;
  if (!(r <= 3.5e38)) return x - x;
  while (r >= md) {
    double t = md;
    while (t + t <= r) t += t;
    r -= t;
  }
  return static_cast<float>(xd < 0.0 ? -r : r);
}
