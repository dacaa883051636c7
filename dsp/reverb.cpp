// Reverb: per side eight parallel damped feedback combs and four series all-passes, both
// sides fed the mono sum, the right side's lengths 23 samples longer than the left's.
// Positions and filter memories belong to the Patch; the buffers belong to the channel
// and are bound to the filters at the start of every block.
//
// Each side's combs run as one group over the block, and then its all-passes as another:
// a comb's output at a frame depends only on its own buffer and the mono feed, and the
// comb sum is accumulated in comb order per frame, so the result is the same as running
// all filters frame by frame, while the group's state stays in registers and the eight
// independent comb recursions overlap.
#include "dsp/reverb.h"

#include "support/floatbits.h"
#include "support/runtime.h"
#include "synth/params.h"
#include "synth/voice.h"

namespace {

constexpr float INPUT_GAIN = 0.015f;
constexpr float ALLPASS_FEEDBACK = 0.5f;
constexpr double ROOM_SCALE = 0.28;  // comb feedback 0.7 .. 0.98
constexpr double ROOM_OFFSET = 0.7;
constexpr double DAMP_SCALE = 0.4;
constexpr double WET_SCALE = 3.0;
constexpr double DRY_SCALE = 2.0;
constexpr int32_t BUFFER_SLACK = 3;  // floats allocated beyond each buffer's length

// Samples at 44100 Hz, in buffer slot order: comb k left, comb k right, then all-pass k
// left, all-pass k right. The right lengths are the left ones plus a spread of 23.
constexpr int32_t BUFFER_LENGTHS[REVERB_BUFFER_COUNT] = {
    1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379, 1422, 1445, 1491, 1514,
    1557, 1580, 1617, 1640, 556,  579,  441,  464,  341,  364,  225,  248,
};
constexpr int32_t FIRST_ALLPASS_SLOT = 2 * REVERB_COMBS;

// Frames until the first of the filters wraps, at most limit.
template <typename Filter, int count>
int32_t framesToWrap(const Filter (&filters)[count], int32_t limit) {
  for (const Filter& filter : filters) {
    const int32_t left = filter.length - filter.position;
    if (left < limit) limit = left;
  }
  return limit;
}

template <typename Filter, int count>
void advance(Filter (&filters)[count], int32_t frames) {
  for (Filter& filter : filters) {
    filter.position += frames;
    if (filter.position >= filter.length) filter.position = 0;
  }
}

// Adds the eight combs' outputs, in comb order, into sum (which starts at zero).
void runCombs(CombFilter (&combs)[REVERB_COMBS], const double* feed, double* sum, double roomSize,
              double damp1, double damp2) {
  int32_t done = 0;
  while (done < BLOCK_SIZE) {
    const int32_t frames = framesToWrap(combs, BLOCK_SIZE - done);
    float* at[REVERB_COMBS];
    float store[REVERB_COMBS];
    for (int k = 0; k < REVERB_COMBS; ++k) {
      at[k] = combs[k].buffer + combs[k].position;
      store[k] = combs[k].filterStore;
    }
    for (int32_t j = 0; j < frames; ++j) {
      const double input = feed[done + j];
      double total = 0.0;
#pragma GCC unroll 8
      for (int k = 0; k < REVERB_COMBS; ++k) {
        const float out = flushDenormal(at[k][j]);
        store[k] = flushDenormal(static_cast<float>(out * damp2 + store[k] * damp1));
        at[k][j] = static_cast<float>(input + store[k] * roomSize);
        total += out;
      }
      sum[done + j] = total;
    }
    for (int k = 0; k < REVERB_COMBS; ++k) combs[k].filterStore = store[k];
    advance(combs, frames);
    done += frames;
  }
}

// The four all-passes in series, in place on the comb sum.
void runAllpasses(AllpassFilter (&allpasses)[REVERB_ALLPASSES], double* signal, double feedback) {
  int32_t done = 0;
  while (done < BLOCK_SIZE) {
    const int32_t frames = framesToWrap(allpasses, BLOCK_SIZE - done);
    float* at[REVERB_ALLPASSES];
    for (int k = 0; k < REVERB_ALLPASSES; ++k) at[k] = allpasses[k].buffer + allpasses[k].position;
    for (int32_t j = 0; j < frames; ++j) {
      double v = signal[done + j];
#pragma GCC unroll 4
      for (int k = 0; k < REVERB_ALLPASSES; ++k) {
        const float delayed = flushDenormal(at[k][j]);
        at[k][j] = static_cast<float>(v + delayed * feedback);
        v = delayed - v;
      }
      signal[done + j] = v;
    }
    advance(allpasses, frames);
    done += frames;
  }
}

}  // namespace

void initReverbModule(ReverbModule* module, Patch* patch) {
  fillBytes(module, 0, sizeof *module);
  module->allpassFeedback = ALLPASS_FEEDBACK;
  module->patch = patch;
  module->gain = INPUT_GAIN;
}

void initReverbBuffers(ReverbBuffers* buffers) {
  for (int slot = 0; slot < REVERB_BUFFER_COUNT; ++slot) {
    buffers->buffers[slot] = heapArray<float>(BUFFER_LENGTHS[slot] + BUFFER_SLACK);
  }
}

void updateReverb(ReverbModule* module, const ReverbBuffers* buffers) {
  for (int k = 0; k < REVERB_COMBS; ++k) {
    module->combsLeft[k].buffer = buffers->buffers[2 * k];
    module->combsLeft[k].length = BUFFER_LENGTHS[2 * k];
    module->combsRight[k].buffer = buffers->buffers[2 * k + 1];
    module->combsRight[k].length = BUFFER_LENGTHS[2 * k + 1];
  }
  for (int k = 0; k < REVERB_ALLPASSES; ++k) {
    module->allpassesLeft[k].buffer = buffers->buffers[FIRST_ALLPASS_SLOT + 2 * k];
    module->allpassesLeft[k].length = BUFFER_LENGTHS[FIRST_ALLPASS_SLOT + 2 * k];
    module->allpassesRight[k].buffer = buffers->buffers[FIRST_ALLPASS_SLOT + 2 * k + 1];
    module->allpassesRight[k].length = BUFFER_LENGTHS[FIRST_ALLPASS_SLOT + 2 * k + 1];
  }

  const ParamBank* bank = module->patch->params;
  const double width = value(bank, param::REVERB_WIDTH);
  const double wet = WET_SCALE * value(bank, param::REVERB_WET);
  module->roomSize = static_cast<float>(ROOM_SCALE * value(bank, param::REVERB_ROOM) + ROOM_OFFSET);
  module->damp1 = static_cast<float>(DAMP_SCALE * value(bank, param::REVERB_DAMP));
  module->damp2 = static_cast<float>(1.0 - module->damp1);
  module->wet1 = static_cast<float>(wet * (width + 1.0) * 0.5);
  module->wet2 = static_cast<float>(wet * (1.0 - width) * 0.5);
  module->dry = static_cast<float>(DRY_SCALE * value(bank, param::REVERB_DRY));
  module->gain = INPUT_GAIN;
}

void processReverb(StereoBlock block, ReverbModule* module) {
  float* left = block.left;
  float* right = block.right;
  const double gain = module->gain;
  double feed[BLOCK_SIZE];
  double outLeft[BLOCK_SIZE];
  double outRight[BLOCK_SIZE];
  for (int i = 0; i < BLOCK_SIZE; ++i) feed[i] = (static_cast<double>(left[i]) + right[i]) * gain;

  runCombs(module->combsLeft, feed, outLeft, module->roomSize, module->damp1, module->damp2);
  runCombs(module->combsRight, feed, outRight, module->roomSize, module->damp1, module->damp2);
  runAllpasses(module->allpassesLeft, outLeft, module->allpassFeedback);
  runAllpasses(module->allpassesRight, outRight, module->allpassFeedback);

  const double dry = module->dry;
  const double wet1 = module->wet1;
  const double wet2 = module->wet2;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    const double xLeft = left[i];
    const double xRight = right[i];
    left[i] = static_cast<float>(dry * xLeft + wet2 * outRight[i] + wet1 * outLeft[i]);
    right[i] = static_cast<float>(dry * xRight + wet1 * outRight[i] + wet2 * outLeft[i]);
  }
}
