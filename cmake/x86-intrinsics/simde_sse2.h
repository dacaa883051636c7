// Processors other than x86 (64-bit ARM, WebAssembly): the SSE2 intrinsics of
// the lane paths through SIMDe, which maps each onto the processor's own
// vectors or plain code. The lane tests and the golden sounds prove the bits.
#pragma once
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>
#include <stdint.h>

// SIMDe 0.7 rounds these conversions half away from zero; x86 rounds to
// nearest even (the default mode) and answers the lowest integer out of
// range or for NaN. Replaced by that: the processor's own rint (frintx,
// f64.nearest), then the range check.
static inline int32_t vornadel_round_int32(double x) {
  const double r = __builtin_rint(x);
  return r >= -2147483648.0 && r <= 2147483647.0 ? (int32_t)r : INT32_MIN;
}
static inline int32_t vornadel_round_float_int32(float x) {
  const float r = __builtin_rintf(x);
  return r >= -2147483648.0f && r < 2147483648.0f ? (int32_t)r : INT32_MIN;
}
static inline int64_t vornadel_round_int64(double x) {
  const double r = __builtin_rint(x);
  return r >= -0x1p63 && r < 0x1p63 ? (int64_t)r : INT64_MIN;
}
static inline __m128i vornadel_cvtpd_epi32(__m128d x) {
  double lanes[2];
  _mm_storeu_pd(lanes, x);
  return _mm_set_epi32(0, 0, vornadel_round_int32(lanes[1]), vornadel_round_int32(lanes[0]));
}
#undef _mm_cvtsd_si32
#undef _mm_cvtss_si32
#undef _mm_cvtsd_si64
#undef _mm_cvtpd_epi32
#define _mm_cvtsd_si32(x) vornadel_round_int32(_mm_cvtsd_f64(x))
#define _mm_cvtss_si32(x) vornadel_round_float_int32(_mm_cvtss_f32(x))
#define _mm_cvtsd_si64(x) vornadel_round_int64(_mm_cvtsd_f64(x))
#define _mm_cvtpd_epi32(x) vornadel_cvtpd_epi32(x)

// SIMDe 0.7 takes "not less than" for "greater or equal", which is false for
// NaN; x86's is true (unordered is not less).
static inline __m128d vornadel_cmpnlt_pd(__m128d a, __m128d b) {
  return _mm_castsi128_pd(_mm_xor_si128(_mm_castpd_si128(_mm_cmplt_pd(a, b)), _mm_set1_epi32(-1)));
}
#undef _mm_cmpnlt_pd
#define _mm_cmpnlt_pd(a, b) vornadel_cmpnlt_pd(a, b)
