// LFOs: one value per block from the voice's time accumulator; LFOs 2..4
// may add to (clamped to -1..1) or multiply the LFO before them.
#include "synth/lfo.h"

#include "records/params.h"
#include "sources/generators.h"
#include "sources/wave_math.h"
#include "synth/voice.h"

namespace {
// The combine mode comes from param::lfoCombine(k); any other value leaves the LFO's own value
// unchanged.
constexpr int32_t COMBINE_ADD = 1;
constexpr int32_t COMBINE_MULTIPLY = 2;
constexpr int32_t LFO_SHAPE_LAST = 13;
}  // namespace

void initLfoModule(LfoModule* module, Patch* patch, int32_t number) {
  module->patch = patch;
  module->number = number;
}

// Gets one block's value without advancing time. The phase is lfoTime times 2π times rate squared,
// so rate 2 at 0.25 s is a 4 Hz LFO exactly one turn in. The amount scales only this LFO's own
// wave, before prev is added or multiplied in.
float lfoValue(const LfoModule* module, const float* lfoTime, float prev) {
  const ParamBank* bank = module->patch->params;
  const int32_t k = module->number;
  const int32_t base = param::lfoBase(k);
  const int32_t shape = intValue(bank, base + param::LFO_SHAPE);
  if (shape == WAVE_OFF) return 0.0f;
  const double amount = value(bank, base + param::LFO_AMOUNT);
  const double rate = value(bank, base + param::LFO_RATE);  // frequency = rate^2 Hz
  // LFO 1 (k = 0) reads no combine selector and never takes prev.
  const int32_t mode = k >= 1 ? intValue(bank, param::lfoCombine(k)) : 0;

  const float x = reducePhase(static_cast<float>(*lfoTime * static_cast<double>(TWO_PI) * rate * rate));
  double v = 0.0;
  switch (shape) {
    case WAVE_SINE:
      v = sineAt(x);
      break;
    case WAVE_SAW_UP:
      v = sawUpAt(x);
      break;
    case WAVE_SAW_DOWN:
      v = sawDownAt(x);
      break;
    case WAVE_PULSE:
      v = pulseAt(HALF_PI, x);  // high for the first quarter of the period
      break;
    case WAVE_TRIANGLE:
      v = triangleAt(x);
      break;
    default:
      // Shapes from WAVE_PAD to LFO_SHAPE_LAST pass 64 times their distance from WAVE_PAD to
      // bandAt; any other shape gives 0.
      if (shape >= WAVE_PAD && shape <= LFO_SHAPE_LAST) v = bandAt(64 * (shape - WAVE_PAD), x);
      break;
  }
  v *= amount;
  if (mode == COMBINE_ADD) {
    v += prev;
    v = v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
  } else if (mode == COMBINE_MULTIPLY) {
    v *= prev;
  }
  return static_cast<float>(v);
}

void resetLfo(float* lfoTime) { *lfoTime = 0.0f; }
