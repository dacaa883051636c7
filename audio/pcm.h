// The mix's floats as 16-bit PCM: the one scale and rounding of the output
// pump, also used by the tools that measure what it writes.
#pragma once
#include <cstdint>

#include "support/floatbits.h"

constexpr float PCM_SCALE = 4000.0f;  // a mix sample of 1.0 becomes 4000

// sample * PCM_SCALE in single precision, rounded to nearest (ties to even)
// and clamped to -32768..32767. Clamps before converting, so no
// out-of-range float reaches the integer conversion; NaN gives 0.
inline int16_t toPcm(float sample) {
  const float product = sample * PCM_SCALE;
  if (product != product) return 0;
  if (product >= 32767.0f) return 32767;
  if (product <= -32768.0f) return -32768;
  return static_cast<int16_t>(roundToInt(product));
}

// True when toPcm clamps sample: its product rounds outside -32768..32767
// (32767.5 rounds to the even 32768, -32768.5 to -32768). NaN is not counted.
inline bool clampedInPcm(float sample) {
  const float product = sample * PCM_SCALE;
  return product == product && (!(product < 32767.5f) || product < -32768.5f);
}
