// Phase arithmetic shared by the oscillator, its generators and the LFOs.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "synth/constants.h"

// Nearest integer, ties to even (the SSE2 conversion under the default
// rounding mode); inlined, unlike lrint, so per-sample loops make no calls.
inline int32_t nearestInt(double x) { return _mm_cvtsd_si32(_mm_set_sd(x)); }

// The remainder of x / m with the sign of x (truncating division), exact
// as for any two floats. The common case, |x| < 2m, costs one compare and
// at most one subtraction; larger values subtract m * 2^k, each step exact.
inline float truncRemainder(float x, float m) {
  const double xd = x;
  double r = xd < 0.0 ? -xd : xd;
  const double md = m;
  if (!(r < md)) {
    if (!(r <= 3.5e38)) return x - x;  // infinity or NaN: NaN
    while (r >= md) {
      double t = md;
      while (t + t <= r) t += t;
      r -= t;
    }
  } else {
    return x;
  }
  return static_cast<float>(xd < 0.0 ? -r : r);
}

inline float reducePhase(float phase) { return truncRemainder(phase, TWO_PI); }
