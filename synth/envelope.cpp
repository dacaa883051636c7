// Envelopes: the level moves in straight steps once per block; the step
// sizes follow a logarithmic law of the time parameters (0..1), and the
// output is the level raised to a curve exponent.
#include "synth/envelope.h"

#include "records/params.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/voice.h"

namespace {
constexpr float RATE_SCALE = 0.0256f;  // step scale per 256-frame block
constexpr float TIME_SCALE = 0.94f;    // inside the logarithm
constexpr float TIME_FLOOR = 1e-9f;    // smallest squared time of attack and release
constexpr float FALL_FACTOR = 0.25f;   // decay and release run 4 times slower than the attack
}  // namespace

void initEnvelopeModule(EnvelopeModule* module, Patch* patch, int32_t number) {
  module->patch = patch;
  module->number = number;
  module->rateScale = RATE_SCALE;
}

EnvelopeStepsKey envelopeStepsKey(const EnvelopeModule* module) {
  const ParamBank* bank = module->patch->params;
  const int32_t base = param::envBase(module->number);
  return EnvelopeStepsKey{value(bank, base + param::ENV_ATTACK_TIME),
                          value(bank, base + param::ENV_DECAY_TIME),
                          value(bank, base + param::ENV_RELEASE_TIME), module->rateScale};
}

EnvelopeSteps envelopeSteps(const EnvelopeStepsKey& key) {
  const double r = key.rateScale;
  const double a2 = key.attackTime * key.attackTime;
  const double b2 = key.decayTime * key.decayTime;
  const double d2 = key.releaseTime * key.releaseTime;
  EnvelopeSteps steps;
  steps.attack = -r * logReal(TIME_SCALE * (a2 > TIME_FLOOR ? a2 : TIME_FLOOR));
  steps.decay = b2 > 0.0 ? FALL_FACTOR * r * logReal(TIME_SCALE * b2) : -1.0;
  steps.release = FALL_FACTOR * r * logReal(TIME_SCALE * (d2 > TIME_FLOOR ? d2 : TIME_FLOOR));
  return steps;
}

namespace {

float raisedLevel(const EnvelopeOutputKey& key) {
  return static_cast<float>(powReal(key.level, key.exponent));
}

}  // namespace

float updateEnvelope(EnvelopeState* state, const EnvelopeModule* module, const EnvelopeSteps& steps) {
  const ParamBank* bank = module->patch->params;
  const int32_t base = param::envBase(module->number);
  const double c = value(bank, base + param::ENV_SUSTAIN_LEVEL);
  const double e = value(bank, base + param::ENV_CURVE);
  const double peak = value(bank, base + param::ENV_PEAK);
  const double attackStep = steps.attack;
  const double decayStep = steps.decay;
  const double releaseStep = steps.release;
  const double sustain = c > 0.0 ? c : 0.0;

  double level = state->level;
  switch (state->stage) {
    case ENV_ATTACK:
      level += attackStep;
      if (level >= peak) {
        level = peak;
        state->stage = ENV_DECAY;
      }
      break;
    case ENV_DECAY:
      level += decayStep;
      if (level <= sustain * peak) {
        level = sustain * peak;
        state->stage = ENV_SUSTAIN;
      }
      break;
    case ENV_SUSTAIN:
      // Aims at the sustain level itself, not at sustain x peak.
      if (level < sustain) {
        const double next = level - decayStep;
        level = next < sustain ? next : sustain;
      } else if (level > sustain) {
        const double next = level + decayStep;
        level = next > sustain ? next : sustain;
      }
      break;
    case ENV_RELEASE:
      level += releaseStep;
      if (level <= 0.0) {
        level = 0.0;
        state->stage = ENV_OFF;
      }
      break;
    default:
      break;
  }
  state->level = static_cast<float>(level);

  double exponent = 1.0;  // curve 0.5: linear
  if (e < 0.5) {
    exponent = 1.8 * e + 0.1;  // 0.1 .. 1
  } else if (e > 0.5) {
    exponent = (e - 0.5) * 20.0 + 1.0;  // 1 .. 11
  }
  return state->output.update(EnvelopeOutputKey{state->level, exponent}, raisedLevel);
}

void resetEnvelope(EnvelopeState* state) {
  state->level = 0.0f;
  state->stage = ENV_OFF;
}

void triggerEnvelope(EnvelopeState* state) { state->stage = ENV_ATTACK; }

void releaseEnvelope(EnvelopeState* state) { state->stage = ENV_RELEASE; }
