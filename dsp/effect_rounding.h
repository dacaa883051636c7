// Round to nearest, ties to even, with the SSE2 conversion instruction itself: the same
// result as roundToInt for every value the effects convert (all well inside int32), but
// inline, where lrint without -fno-math-errno becomes a C library call per sample.
// Out-of-range inputs give INT32_MIN on every build.
#pragma once
#include <emmintrin.h>

#include <cstdint>

inline int32_t roundNearest(double x) { return _mm_cvtsd_si32(_mm_set_sd(x)); }
inline int32_t roundNearest(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }
