// Small exact helpers of the effect stages, written out so that nothing here reaches
// the C library and every build computes the same bits.
#pragma once
#include <emmintrin.h>

#include <cstdint>

// Round to nearest, ties to even, with the SSE2 conversion instruction itself: the same
// result as roundToInt for every value the effects convert (all well inside int32), but
// inline, where lrint without -fno-math-errno becomes a C library call per sample.
// Out-of-range inputs give INT32_MIN on every build.
inline int32_t roundNearest(double x) { return _mm_cvtsd_si32(_mm_set_sd(x)); }
inline int32_t roundNearest(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// Exact floating remainder of x by y for x >= 0 and y > 0, the value fmodf gives (it is
// always representable). Each subtraction has m <= x < 2m and is therefore exact
// (Sterbenz), so the result does not depend on any library. Infinite or NaN x is
// returned unchanged (never occurs for the LFO phases this serves).
inline float exactRemainder(float x, float y) {
  if (!(x >= y) || x > 3.4028234e38f) return x;
  float m = y;
  while (m <= x * 0.5f) m *= 2.0f;
  while (m >= y) {
    if (x >= m) x -= m;
    m *= 0.5f;
  }
  return x;
}
