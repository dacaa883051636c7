// Delay: a stereo echo, separate whole-millisecond times per channel (0..1000 ms), one
// feedback share, no cross-feed. The line stores the feedback-scaled sum of input and
// older echo; the read index runs one ahead of the write index.
#include "dsp/delay.h"

#include <emmintrin.h>

#include "records/params.h"
#include "records/records.h"
#include "support/floatbits.h"
#include "support/lanes.h"
#include "support/runtime.h"

namespace {

constexpr int32_t LINE_SECONDS = 4;

// One frame of one channel: v[n] = g * (x[n] + v[n - L]), y[n] = x[n] + v[n - L + 1],
// the read after this frame's write (with L = 0 both indices stay at 0 and the
// read sees the value just written).
inline float lineFrame(float x, float* line, uint32_t w, uint32_t r, double g) {
  line[w] = flushDenormal(static_cast<float>(g * (static_cast<double>(line[w]) + x)));
  return x + line[r];
}

// Four frames of a run in which neither index wraps and no read meets a slot
// written earlier in the run: the reads go first, so a slot written later in
// the run is still read with its old value, as frame by frame. The same
// operations as lineFrame, lane by lane (sums and products in double, one
// rounding to float, subnormals to +0).
inline void lineFour(float* output, const float* input, float* write, const float* read, __m128d g) {
  const __m128 x = _mm_loadu_ps(input);
  const __m128 older = _mm_loadu_ps(write);
  const __m128 y = _mm_add_ps(x, _mm_loadu_ps(read));
  const __m128d low = _mm_mul_pd(g, _mm_add_pd(widenLow(older), widenLow(x)));
  const __m128d high = _mm_mul_pd(g, _mm_add_pd(widenHigh(older), widenHigh(x)));
  _mm_storeu_ps(write, flushLanes(narrowPair(low, high)));
  _mm_storeu_ps(output, y);
}

void runLine(float* output, const float* input, float* line, uint32_t length, double g, int32_t* write,
             int32_t* read) {
  uint32_t w = static_cast<uint32_t>(*write);
  uint32_t r = static_cast<uint32_t>(*read);
  const __m128d gLanes = _mm_set1_pd(g);
  if (length == 0 && w == 0 && r == 0) {
    // The 0 ms line: one slot, written and read back every frame. The slot is
    // kept in a register; its chain of operations is the frame loop's.
    float v = line[0];
    for (int32_t k = 0; k < BLOCK_SIZE; ++k) {
      const float x = input[k];
      v = flushDenormal(static_cast<float>(g * (static_cast<double>(v) + x)));
      output[k] = x + v;
    }
    line[0] = v;
    return;
  }
  uint32_t i = 0;
  while (i < BLOCK_SIZE) {
    // A run ends where an index wraps. In a run the read slot r + k is written
    // at frame k - (r - w): later in the run when r > w (the read must see the
    // old value, and does), never in the run when w - r >= run.
    uint32_t run = BLOCK_SIZE - i;
    if (w < length && length - w < run) run = length - w;
    if (r < length && length - r < run) run = length - r;
    const bool vector = w < length && r < length && run >= 4 && (r > w || w - r >= run);
    if (!vector) {
      output[i] = lineFrame(input[i], line, w, r, g);
      ++i;
      if (++w >= length) w = 0;
      if (++r >= length) r = 0;
      continue;
    }
    uint32_t k = 0;
    for (; k + 4 <= run; k += 4) lineFour(output + i + k, input + i + k, line + w + k, line + r + k, gLanes);
    for (; k < run; ++k) output[i + k] = lineFrame(input[i + k], line, w + k, r + k, g);
    i += run;
    w += run;
    r += run;
    if (w >= length) w = 0;
    if (r >= length) r = 0;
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

void releaseDelayState(DelayState* state) {
  heapFree(state->lineLeft);
  heapFree(state->lineRight);
  initDelayState(state);
}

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
  const double feedback = value(bank, param::DELAY_FEEDBACK);  // g, the parameter's value in double
  const uint32_t lengthLeft = lengthSamples(intValue(bank, param::DELAY_LEFT_MS), module->sampleRate);
  const uint32_t lengthRight = lengthSamples(intValue(bank, param::DELAY_RIGHT_MS), module->sampleRate);
  runLine(output.left, input.left, state->lineLeft, lengthLeft, feedback, &state->writeLeft,
          &state->readLeft);
  runLine(output.right, input.right, state->lineRight, lengthRight, feedback, &state->writeRight,
          &state->readRight);
}
