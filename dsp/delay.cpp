// Delay: a stereo echo, separate whole-millisecond times per channel (0..1000 ms), one
// feedback share, no cross-feed. The line stores the feedback-scaled sum of input and
// older echo; the read index runs one ahead of the write index.
#include "dsp/delay.h"

#include "support/floatbits.h"
#include "support/runtime.h"
#include "synth/params.h"
#include "synth/voice.h"

namespace {

constexpr int32_t LINE_SECONDS = 4;

// One channel: v[n] = g * (x[n] + v[n - L]), y[n] = x[n] + v[n - L + 1].
void runLine(float* output, const float* input, float* line, uint32_t length, float feedback, int32_t* write,
             int32_t* read) {
  uint32_t w = static_cast<uint32_t>(*write);
  uint32_t r = static_cast<uint32_t>(*read);
  const double g = feedback;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    const float x = input[i];
    line[w] = flushDenormal(static_cast<float>(g * (static_cast<double>(line[w]) + x)));
    output[i] = x + line[r];  // read after this frame's write
    if (++w >= length) w = 0;
    if (++r >= length) r = 0;
  }
  *write = static_cast<int32_t>(w);
  *read = static_cast<int32_t>(r);
}

// Samples for a whole number of milliseconds, in unsigned arithmetic, truncated.
inline uint32_t lengthSamples(int32_t milliseconds, int32_t sampleRate) {
  return static_cast<uint32_t>(milliseconds) * static_cast<uint32_t>(sampleRate) / 1000u;
}

}  // namespace

void initDelayModule(DelayModule* module, Patch* patch) {
  module->patch = patch;
  module->sampleRate = 0;
}

void initDelayState(DelayState* state) { fillBytes(state, 0, sizeof *state); }

void prepareDelay(DelayModule* module, DelayState* state, int32_t sampleRate) {
  module->sampleRate = sampleRate;
  const int32_t capacity = LINE_SECONDS * sampleRate;
  if (capacity == state->capacity) return;
  state->writeLeft = 0;
  state->writeRight = 0;
  state->readLeft = 1;
  state->readRight = 1;
  if (capacity > state->capacity) {
    // With a constant sample rate this runs once, on the channel's first delay block.
    // The lines are not made at construction: every channel of every Instrument has a
    // DelayState, and 4-second lines for all of them would cost hundreds of megabytes.
    heapFree(state->lineLeft);
    heapFree(state->lineRight);
    state->capacity = capacity;
    state->lineLeft = heapArray<float>(capacity);
    state->lineRight = heapArray<float>(capacity);
  }
}

void processDelay(StereoBlock output, StereoBlock input, const DelayModule* module, DelayState* state) {
  const ParamBank* bank = module->patch->params;
  const float feedback = static_cast<float>(value(bank, param::DELAY_FEEDBACK));
  const uint32_t lengthLeft = lengthSamples(intValue(bank, param::DELAY_LEFT_MS), module->sampleRate);
  const uint32_t lengthRight = lengthSamples(intValue(bank, param::DELAY_RIGHT_MS), module->sampleRate);
  runLine(output.left, input.left, state->lineLeft, lengthLeft, feedback, &state->writeLeft,
          &state->readLeft);
  runLine(output.right, input.right, state->lineRight, lengthRight, feedback, &state->writeRight,
          &state->readRight);
}
