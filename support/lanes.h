// Lane helpers shared by the fast paths: the flush of float lanes that
// flushDenormal does one value at a time, and the widen/narrow pair between
// four floats and two pairs of doubles. Bit operations and exact
// conversions only, so a fast path built on them gives what its scalar form
// gives, bit for bit.
#pragma once
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// flushDenormal on four floats: lanes whose exponent field is zero (zero
// or subnormal) become +0.0, all others pass unchanged (NaN included).
inline __m128 flushLanes(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  const __m128i exponent = _mm_and_si128(bits, _mm_set1_epi32(0x7F800000));
  const __m128i zero = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
  return _mm_castsi128_ps(_mm_andnot_si128(zero, bits));
}

#if defined(__x86_64__) || defined(__i386__)
#define VORNADEL_AVX_LANES 1
// The same in two operations where the processor has AVX: sign_epi32 keeps
// x where the masked exponent is positive and gives zero where it is zero.
__attribute__((target("avx"), always_inline)) inline __m128 flushLanesAvx(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  return _mm_castsi128_ps(_mm_sign_epi32(bits, _mm_and_si128(bits, _mm_set1_epi32(0x7F800000))));
}

inline bool processorHasAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
#else
// Other processors run the SSE2 forms through SIMDe's mapping onto their own
// vectors (or plain code), never AVX.
inline bool processorHasAvx() { return false; }
#endif

// Rounds both double lanes to float, turns zero and subnormal values into
// +0.0 as flushDenormal does, and widens them back. A double rounds to a
// zero or subnormal float exactly when its magnitude is below
// 2^-126 - 2^-150 (the midpoint under FLT_MIN, which rounds up to the even
// FLT_MIN), so the test runs on y beside the conversions instead of after
// them; NaN is kept.
inline __m128d roundAndFlush(__m128d y) {
  const __m128d magnitude = _mm_and_pd(y, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
  const __m128d keep = _mm_cmpnlt_pd(magnitude, _mm_set1_pd(0x1.fffffep-127));
  return _mm_and_pd(keep, _mm_cvtps_pd(_mm_cvtpd_ps(y)));
}

// Lanes 0-1 and lanes 2-3 of four floats as doubles (exact).
inline __m128d widenLow(__m128 x) { return _mm_cvtps_pd(x); }
inline __m128d widenHigh(__m128 x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }

// Two pairs of doubles rounded to four floats, low pair in lanes 0-1.
inline __m128 narrowPair(__m128d low, __m128d high) {
  return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}
