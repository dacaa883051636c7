// Distortion: four characters chosen by dist_mode (0..1), in place on a channel block.
// Clip, tanh and sine shaping run through a sample-and-hold rate reducer and a bit
// quantiser; the table mode is a static power curve only.
#include "dsp/distortion.h"

#include <emmintrin.h>

#include "records/params.h"
#include "records/records.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/lanes.h"
#include "support/runtime.h"

namespace {

constexpr float CURVE_SCALE = 32768.0f;  // table entries per unit of input magnitude
constexpr int32_t CURVE_LAST = DISTORTION_CURVE_SIZE - 1;
// Magnitudes from here on round to an index past the table; they read the last entry.
constexpr float CURVE_CLAMP_FROM = 32767.5f;

constexpr double MODE_TANH = 0.25;
constexpr double MODE_SINE = 0.5;
constexpr double MODE_TABLE = 0.75;

struct Hold {
  float left;
  float right;
  int32_t count;
};

// Takes the shaped pair when the hold has run out (count >= holdLength, an integer
// compared with the real length), otherwise counts one more held frame.
inline bool takesNewValue(Hold& hold, double holdLength) {
  if (hold.count >= holdLength) {
    hold.count = 0;
    return true;
  }
  ++hold.count;
  return false;
}

// Output is n / Q with n the held value scaled by Q and rounded to even.
inline float quantise(float held, double scale, double step) {
  return static_cast<float>(roundToInt(static_cast<double>(held) * scale) * step);
}

inline float clipShape(float x, double drive) {
  double y = drive * x;
  if (y > 1.0) y = 1.0;
  if (y < -1.0) y = -1.0;
  return static_cast<float>(y);
}

inline float tanhShape(float x, float drive) {
  return tanhReal(static_cast<float>(static_cast<double>(drive) * x));
}

inline float sineShape(float x, float drive) {
  return static_cast<float>(sinReal(static_cast<double>(drive) * x));
}

// One loop per shaping mode, chosen once per block; the shape is a template argument
// so the per-frame path has no mode switch. Shaping and quantising run only on frames
// that take a new value: the quantised held value is the same until the next one.
template <typename Shape>
void shapeHoldQuantise(StereoBlock block, Hold& hold, double holdLength, double scale, double step,
                       Shape shape) {
  float* left = block.left;
  float* right = block.right;
  float outLeft = quantise(hold.left, scale, step);
  float outRight = quantise(hold.right, scale, step);
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    if (takesNewValue(hold, holdLength)) {
      hold.left = shape(left[i]);
      hold.right = shape(right[i]);
      outLeft = quantise(hold.left, scale, step);
      outRight = quantise(hold.right, scale, step);
    }
    left[i] = outLeft;
    right[i] = outRight;
  }
}

// Quantises a block in place, four samples at a time: each lane does quantise's
// operations (the product in double, rounding to an int32 to nearest-even, which
// gives INT32_MIN out of range as roundToInt does, then the step in double).
void quantiseBlock(float* samples, double scale, double step) {
  const __m128d scalePair = _mm_set1_pd(scale);
  const __m128d stepPair = _mm_set1_pd(step);
  for (int i = 0; i < BLOCK_SIZE; i += 4) {
    const __m128 x = _mm_loadu_ps(samples + i);
    const __m128i low = _mm_cvtpd_epi32(_mm_mul_pd(widenLow(x), scalePair));
    const __m128i high = _mm_cvtpd_epi32(_mm_mul_pd(widenHigh(x), scalePair));
    _mm_storeu_ps(samples + i, narrowPair(_mm_mul_pd(_mm_cvtepi32_pd(low), stepPair),
                                          _mm_mul_pd(_mm_cvtepi32_pd(high), stepPair)));
  }
}

// A hold of zero frames (dist_rate at its top) takes a new value on every frame:
// the block is shaped, the last pair kept as the held one, then quantised as a
// whole. Only for a count that is not negative, which every frame then resets.
template <typename Shape>
void shapeEveryFrame(StereoBlock block, Hold& hold, double scale, double step, Shape shape) {
  float* left = block.left;
  float* right = block.right;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    left[i] = shape(left[i]);
    right[i] = shape(right[i]);
  }
  hold.left = left[BLOCK_SIZE - 1];
  hold.right = right[BLOCK_SIZE - 1];
  hold.count = 0;
  quantiseBlock(left, scale, step);
  quantiseBlock(right, scale, step);
}

template <typename Shape>
void shapeBlock(StereoBlock block, Hold& hold, double holdLength, double scale, double step, Shape shape) {
  if (holdLength <= 0.0 && hold.count >= 0) {
    shapeEveryFrame(block, hold, scale, step, shape);
  } else {
    shapeHoldQuantise(block, hold, holdLength, scale, step, shape);
  }
}

inline float tableShape(const float* curve, float x) {
  const float magnitude = CURVE_SCALE * (x < 0.0f ? -x : x);
  // Also catches NaN (comparison false): index clamped, and its sign term below is 0.
  const int32_t index = magnitude < CURVE_CLAMP_FROM ? roundToInt(magnitude) : CURVE_LAST;
  if (x > 0.0f) return curve[index];
  if (x < 0.0f) return -curve[index];
  return 0.0f;
}

}  // namespace

void initDistortionModule(DistortionModule* module, Patch* patch) {
  module->patch = patch;
  fillBytes(module->curve, 0, sizeof module->curve);
  // The drive is never below 1, so the first block always builds the table.
  module->curveExponent = 0.0f;
  module->curveDrive = 0.0f;
}

void buildCurve(DistortionModule* module, float exponent, float drive) {
  // (drive * i / 32768)^exponent, split as (i / 32768)^exponent * drive^exponent;
  // powReal(0, e) is 0, so curve[0] is 0 even for exponent 0.
  const double driveScale = static_cast<double>(powReal(drive, exponent));
  for (int32_t i = 0; i < DISTORTION_CURVE_SIZE; ++i) {
    const double base = static_cast<double>(i) / 32768.0;
    module->curve[i] = static_cast<float>(static_cast<double>(powReal(base, exponent)) * driveScale);
  }
}

namespace {

inline float driveOf(const ParamBank* bank) {
  return static_cast<float>(16.0 * value(bank, param::DIST_DRIVE) + 1.0);  // 1..17
}
inline float exponentOf(const ParamBank* bank) {
  return static_cast<float>(1.0 - value(bank, param::DIST_BITS));  // 0..1
}

// Rebuilds the curve only when its exponent or drive moved.
void refreshCurve(DistortionModule* module, float exponent, float drive) {
  if (exponent != module->curveExponent || drive != module->curveDrive) {
    buildCurve(module, exponent, drive);
    module->curveExponent = exponent;
    module->curveDrive = drive;
  }
}

}  // namespace

void prepareDistortionCurve(DistortionModule* module) {
  const ParamBank* bank = module->patch->params;
  refreshCurve(module, exponentOf(bank), driveOf(bank));
}

void processDistortion(StereoBlock block, DistortionModule* module, DistortionState* state) {
  const ParamBank* bank = module->patch->params;
  const double mode = value(bank, param::DIST_MODE);
  const float drive = driveOf(bank);
  const float exponent = exponentOf(bank);
  const double holdLength = 39.0 - 39.0 * value(bank, param::DIST_RATE);  // 0..39 frames
  // 2^(24 - 23 d): 2^24 levels per unit at d = 0 down to steps of 0.5 at d = 1.
  const double scale = static_cast<double>(powReal(2.0, 24.0 - 23.0 * static_cast<double>(exponent)));
  const double step = 1.0 / scale;

  refreshCurve(module, exponent, drive);

  if (mode >= MODE_TABLE) {
    const float* curve = module->curve;
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      block.left[i] = tableShape(curve, block.left[i]);
      block.right[i] = tableShape(curve, block.right[i]);
    }
    return;
  }

  Hold hold{state->heldLeft, state->heldRight, state->holdCount};
  if (mode < MODE_TANH) {
    const double g = drive;
    shapeBlock(block, hold, holdLength, scale, step, [g](float x) { return clipShape(x, g); });
  } else if (mode < MODE_SINE) {
    shapeBlock(block, hold, holdLength, scale, step, [drive](float x) { return tanhShape(x, drive); });
  } else {
    shapeBlock(block, hold, holdLength, scale, step, [drive](float x) { return sineShape(x, drive); });
  }
  state->heldLeft = hold.left;
  state->heldRight = hold.right;
  state->holdCount = hold.count;
}
