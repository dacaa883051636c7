// Chorus / flanger: y[n] = x[n] - f * y[n - D(n)], the delay D swept by a cosine LFO
// between 4 and 534 samples (0.1 to 12.1 ms at 44100 Hz). The LFO rate itself follows
// a rising and falling ramp; the LFO phase is re-based whenever the rate changes.
#include "dsp/chorus.h"

#include "records/params.h"
#include "records/records.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"

namespace {

constexpr float RATE_DIVISOR = 76.39437f;  // K = 240 / pi
constexpr double REBASE_FACTOR = 120.0;
constexpr double SWEEP_STEP_SCALE = 25.6;  // ramp step per frame at chorus_sweep = 1
constexpr float DEPTH_SAMPLES = 264.6f;    // half the swing of the delay, samples at depth 1
constexpr float MIN_DELAY = 4.41f;         // samples (0.1 ms at 44100 Hz)
constexpr float RAMP_RESTART = 0.01f;      // where a rising ramp starts again
constexpr float RAMP_TOP = 1.0f;           // where a falling ramp starts
constexpr int32_t LINE_MASK = CHORUS_LINE_SIZE - 1;

inline int32_t delaySamples(double lfoArgument, double depth) {
  const double delay = (1.0 - cosReal(lfoArgument)) * depth * DEPTH_SAMPLES + MIN_DELAY;
  return roundToInt(delay);
}

// Rounded to single precision, held within -1..1, subnormals flushed.
inline float combOutput(float x, double feedback, float delayed) {
  float y = static_cast<float>(static_cast<double>(x) - feedback * delayed);
  if (y > 1.0f) y = 1.0f;
  if (y < -1.0f) y = -1.0f;
  return flushDenormal(y);
}

// One routine for both variants; stereoPhase is a compile-time choice so the frame loops
// carry no variant test and the mono variant computes one cosine per frame. Three passes
// over the block: the LFO arguments (a cheap serial recurrence), the delays (a cosine
// each, independent of one another, so the processor overlaps them), then the combs.
template <bool stereoPhase>
void runChorus(StereoBlock block, double rateDivisor, double step, double ceiling, double depth,
               double feedback, ChorusState* state) {
  constexpr int32_t CHANNELS = stereoPhase ? 2 : 1;
  double argument[CHANNELS][BLOCK_SIZE];
  int32_t delay[CHANNELS][BLOCK_SIZE];

  int32_t lfoCount = state->lfoCount;
  bool falling = state->falling != 0;
  float sweep = state->sweep;
  float phaseLeft = state->phaseLeft;
  float phaseRight = state->phaseRight;
  float lastRate = state->lastRate;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    // A frame either rises or falls, never both.
    if (!falling) {
      sweep = static_cast<float>(sweep + step);
      if (sweep > ceiling) {
        sweep = RAMP_TOP;
        falling = true;
      }
    } else {
      sweep = static_cast<float>(sweep - step);
      if (sweep < 0.0f) {
        sweep = RAMP_RESTART;
        falling = false;
      }
    }
    const float rate = sweep == 0.0f ? 1.0f : sweep;

    if (rate != lastRate) {
      // The new rate carries the accumulated count; phases are kept within one turn
      // so that their float resolution never freezes the sweep.
      phaseLeft = static_cast<float>(phaseLeft + REBASE_FACTOR * rate * lfoCount / rateDivisor);
      if (stereoPhase) {
        phaseRight = static_cast<float>(phaseRight + REBASE_FACTOR * (1.0 - rate) * lfoCount / rateDivisor);
      }
      phaseLeft = truncatedRemainder(phaseLeft, TWO_PI);
      phaseRight = truncatedRemainder(phaseRight, TWO_PI);
      lfoCount = 0;
      lastRate = rate;
    }
    const double lfo = static_cast<double>(rate) * lfoCount / rateDivisor;
    // Without re-basing (a constant rate) the count grows for good; it wraps as a
    // two's-complement int32 after 13.5 hours instead of overflowing undefined.
    lfoCount = static_cast<int32_t>(static_cast<uint32_t>(lfoCount) + 1u);
    argument[0][i] = lfo + phaseLeft;
    if (stereoPhase) argument[CHANNELS - 1][i] = lfo + phaseRight;
  }
  state->lfoCount = lfoCount;
  state->falling = falling ? 1 : 0;
  state->sweep = sweep;
  state->phaseLeft = phaseLeft;
  state->phaseRight = phaseRight;
  state->lastRate = lastRate;

  for (int c = 0; c < CHANNELS; ++c) {
    for (int i = 0; i < BLOCK_SIZE; ++i) delay[c][i] = delaySamples(argument[c][i], depth);
  }

  int32_t writePos = state->writePos;
  float* lineLeft = state->lineLeft;
  float* lineRight = state->lineRight;
  float* left = block.left;
  float* right = block.right;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    const int32_t delayLeft = delay[0][i];
    const int32_t delayRight = delay[CHANNELS - 1][i];
    const float yLeft = combOutput(left[i], feedback, lineLeft[(writePos - delayLeft) & LINE_MASK]);
    const float yRight = combOutput(right[i], feedback, lineRight[(writePos - delayRight) & LINE_MASK]);
    left[i] = yLeft;
    right[i] = yRight;
    lineLeft[writePos] = yLeft;
    lineRight[writePos] = yRight;
    writePos = (writePos + 1) & LINE_MASK;
  }
  state->writePos = writePos;
}

}  // namespace

void initChorusModule(ChorusModule* module, Patch* patch) {
  module->patch = patch;
  module->sampleRate = static_cast<float>(SAMPLE_RATE);
}

void initChorusState(ChorusState* state) { fillBytes(state, 0, sizeof *state); }

void setChorusRate(ChorusModule* module, uint32_t sampleRate) {
  module->sampleRate = static_cast<float>(sampleRate);
}

void processChorus(StereoBlock block, const ChorusModule* module, ChorusState* state) {
  const ParamBank* bank = module->patch->params;
  // Step, ceiling, depth and feedback stay the parameters' values in double;
  // the ramp they drive (sweep) is a float state, rounded once per frame.
  const double step = SWEEP_STEP_SCALE * value(bank, param::CHORUS_SWEEP);
  const double ceiling = value(bank, param::CHORUS_RATE);
  const double depth = value(bank, param::CHORUS_DEPTH);
  const double feedback = value(bank, param::CHORUS_FEEDBACK);
  // R * K frames per radian at rate 1 (exact: a product of two floats).
  const double rateDivisor = static_cast<double>(module->sampleRate) * static_cast<double>(RATE_DIVISOR);
  if (intValue(bank, param::CHORUS_STEREO) != 0) {
    runChorus<true>(block, rateDivisor, step, ceiling, depth, feedback, state);
  } else {
    runChorus<false>(block, rateDivisor, step, ceiling, depth, feedback, state);
  }
}
