// The noise source and the two shared random tables. All voices of a Patch
// read the noise table one after the other through the module's read
// position and share one pinking filter.
#include "sources/noise.h"

#include "records/params.h"
#include "records/records.h"
#include "records/tables.h"
#include "sources/wave_math.h"
#include "support/floatbits.h"
#include "support/runtime.h"

namespace {

constexpr int32_t NOISE_MODE_WHITE = 1;
constexpr int32_t NOISE_MODE_PINK = 2;
constexpr float RAMP_SCALE = 0.00390625f;  // 1/256: gains ramp over one block
constexpr double PINK_LEVEL = 0.3;

}  // namespace

void initNoiseModule(NoiseModule* module, Patch* patch) {
  module->readPos = noiseTable;
  for (float& b : module->pink) b = 0.0f;
  module->patch = patch;
}

bool noiseFinished(const NoiseModule* module, const Voice* voice) {
  const int32_t s = intValue(module->patch->params, param::NOISE_LEVEL_ENV);
  if (s == 0) return !voice->held;
  return envelopeFinished(voice->state->envStates[s - 1]);
}

bool renderNoise(NoiseModule* module, const Voice* voice, NoiseState* state, StereoBlock block) {
  const ParamBank* bank = module->patch->params;
  const int32_t mode = intValue(bank, param::NOISE_MODE);
  if (mode == 0) return false;

  // Block-rate gains: LFO outputs multiply as they are (bipolar).
  const VoiceState* vs = voice->state;
  double y = value(bank, param::NOISE_PAN);
  int32_t n = intValue(bank, param::NOISE_PAN_ENV);
  if (n > 0) y *= vs->envOut[n - 1];
  n = intValue(bank, param::NOISE_PAN_LFO);
  if (n > 0) y *= vs->lfoOut[n - 1];
  y = y < 0.0 ? 0.0 : (y > 1.0 ? 1.0 : y);
  double level = value(bank, param::NOISE_LEVEL);
  n = intValue(bank, param::NOISE_LEVEL_ENV);
  if (n > 0) level *= vs->envOut[n - 1];
  n = intValue(bank, param::NOISE_LEVEL_LFO);
  if (n > 0) level *= vs->lfoOut[n - 1];
  if (level < 0.0) level = 0.0;

  double sideLeft = 1.0 - y;
  double sideRight = y;
  if (intValue(bank, param::NOISE_PAN_LAW) != 0) {
    sideLeft = sqrtLawFactor(sideLeft);
    sideRight = sqrtLawFactor(sideRight);
  }
  const float newLeft = static_cast<float>(sideLeft * level * voice->velocity);
  const float newRight = static_cast<float>(sideRight * level * voice->velocity);
  float gainLeft = state->gainLeft;
  float gainRight = state->gainRight;
  const float stepLeft = static_cast<float>((static_cast<double>(newLeft) - gainLeft) * RAMP_SCALE);
  const float stepRight = static_cast<float>((static_cast<double>(newRight) - gainRight) * RAMP_SCALE);
  state->gainLeft = newLeft;
  state->gainRight = newRight;

  const float* in = module->readPos;
  float* left = block.left;
  float* right = block.right;
  if (mode == NOISE_MODE_WHITE) {
    for (int32_t i = 0; i < BLOCK_SIZE; ++i) {
      left[i] = static_cast<float>(left[i] + static_cast<double>(in[0]) * gainLeft);
      right[i] = static_cast<float>(right[i] + static_cast<double>(in[1]) * gainRight);
      in += 2;
      gainLeft += stepLeft;
      gainRight += stepRight;
    }
  } else if (mode == NOISE_MODE_PINK) {
    float b0 = module->pink[0], b1 = module->pink[1], b2 = module->pink[2], b3 = module->pink[3];
    float b4 = module->pink[4], b5 = module->pink[5], b6 = module->pink[6];
    // One step of the pinking filter (six poles and a direct term). The
    // states are floats, and the sum must add the rounded floats: each goes
    // through opaqueFloat, so no optimiser can feed the unrounded double of a
    // state into the sum (GCC 12 vectorising these lines did, for b4).
    auto pink = [&](double w) {
      b0 = opaqueFloat(0.99886 * b0 + 0.0555179 * w);
      b1 = opaqueFloat(0.99332 * b1 + 0.0750759 * w);
      b2 = opaqueFloat(0.969 * b2 + 0.153852 * w);
      b3 = opaqueFloat(0.8665 * b3 + 0.3104856 * w);
      b4 = opaqueFloat(0.55 * b4 + 0.5329522 * w);
      b5 = opaqueFloat(-0.7616 * b5 - 0.016898 * w);
      const double p = b5 + 0.5362 * w + b4 + b3 + b2 + b1 + b0 + b6;
      b6 = opaqueFloat(0.115926 * w);
      return p;
    };
    for (int32_t i = 0; i < BLOCK_SIZE; ++i) {
      const double pl = pink(in[0]);
      left[i] = static_cast<float>(left[i] + pl * gainLeft * PINK_LEVEL);
      const double pr = pink(in[1]);
      right[i] = static_cast<float>(right[i] + pr * gainRight * PINK_LEVEL);
      in += 2;
      gainLeft += stepLeft;
      gainRight += stepRight;
    }
    module->pink[0] = b0;
    module->pink[1] = b1;
    module->pink[2] = b2;
    module->pink[3] = b3;
    module->pink[4] = b4;
    module->pink[5] = b5;
    module->pink[6] = b6;
  }
  // 512 entries per block: the end is reached exactly after 128 blocks.
  if (in >= noiseTable + NOISE_TABLE_SIZE) in = noiseTable;
  module->readPos = in;
  return true;
}
