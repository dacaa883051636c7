// Phaser: twelve first-order all-pass stages per channel sharing one coefficient, swept
// by a sine LFO between 440 and 1600 Hz, with the chain output fed back to its input.
// The output is the chain alone (no dry share).
#include "dsp/phaser.h"

#include "records/params.h"
#include "records/records.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"

namespace {

constexpr float MIN_FREQ_HZ = 440.0f;
constexpr float MAX_FREQ_HZ = 1600.0f;
constexpr float LFO_SAMPLE_RATE = 44100.0f;

}  // namespace

void initPhaserModule(PhaserModule* module, Patch* patch) {
  module->patch = patch;
  module->minFreq = MIN_FREQ_HZ;
  module->maxFreq = MAX_FREQ_HZ;
  module->sampleRate = LFO_SAMPLE_RATE;
  module->coefficient = nullptr;
  module->dMin = 0.0f;
  module->dMax = 0.0f;
  module->feedback = 0.0f;
  module->lfoPhase = 0.0f;
  module->lfoIncrement = 0.0f;
}

void initPhaserState(PhaserState* state) { fillBytes(state, 0, sizeof *state); }

void processPhaser(StereoBlock block, PhaserModule* module, PhaserState* state) {
  const ParamBank* bank = module->patch->params;
  const double sampleRate = module->sampleRate;
  // Corner frequencies as fractions of the Nyquist frequency.
  module->dMin = static_cast<float>(module->minFreq * 2.0 / sampleRate);
  module->dMax = static_cast<float>(module->maxFreq * 2.0 / sampleRate);
  module->lfoIncrement =
      static_cast<float>(value(bank, param::PHASER_RATE) / sampleRate * TWO_PI);  // rad/frame
  module->feedback = static_cast<float>(value(bank, param::PHASER_FEEDBACK));
  module->coefficient = &state->a;

  const double dMin = module->dMin;
  const double dRange = static_cast<double>(module->dMax) - dMin;
  const double feedback = module->feedback;
  const float increment = module->lfoIncrement;
  float phase = module->lfoPhase;
  float a = state->a;
  float lastLeft = state->feedbackLeft;
  float lastRight = state->feedbackRight;
  float memLeft[PHASER_STAGES];
  float memRight[PHASER_STAGES];
  for (int k = 0; k < PHASER_STAGES; ++k) {
    memLeft[k] = state->memory[k][0];
    memRight[k] = state->memory[k][1];
  }

  // The swept coefficients first: they depend only on the LFO, and computed
  // apart from the stage chain they overlap one another instead of waiting
  // behind it.
  float coefficients[BLOCK_SIZE];
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    const double d = dMin + (sinReal(phase) + 1.0) * 0.5 * dRange;
    coefficients[i] = static_cast<float>((1.0 - d) / (1.0 + d));
    phase += increment;
    if (phase >= TWO_PI) phase -= TWO_PI;
  }
  a = coefficients[BLOCK_SIZE - 1];

  float* left = block.left;
  float* right = block.right;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    const double coefficient = coefficients[i];
    double uRight = right[i] + feedback * lastRight;
    double uLeft = left[i] + feedback * lastLeft;
    for (int k = 0; k < PHASER_STAGES; ++k) {
      const double yLeft = -coefficient * uLeft + memLeft[k];
      memLeft[k] = static_cast<float>(coefficient * yLeft + uLeft);
      uLeft = yLeft;
      const double yRight = -coefficient * uRight + memRight[k];
      memRight[k] = static_cast<float>(coefficient * yRight + uRight);
      uRight = yRight;
    }
    lastLeft = static_cast<float>(uLeft);
    lastRight = static_cast<float>(uRight);
    left[i] = lastLeft;
    right[i] = lastRight;
  }

  // Decaying memories are flushed once per block, not per frame.
  module->lfoPhase = phase;
  state->a = a;
  state->feedbackLeft = flushDenormal(lastLeft);
  state->feedbackRight = flushDenormal(lastRight);
  for (int k = 0; k < PHASER_STAGES; ++k) {
    state->memory[k][0] = flushDenormal(memLeft[k]);
    state->memory[k][1] = flushDenormal(memRight[k]);
  }
}
